// Item icon picture addresses on the game maker's image host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The image host of item pictures (a build setting). Its regional form, the
// first label followed by "-" and two lower-case letters, is accepted too.
extern const char* const kIconHost;

// The file part ("item_42.jpg") of an allowed icon address, as a view into
// the address; none when the address is not an icon picture address:
//   https://HOST/REGION/icons/SIZE/NAME.jpg|.png
// REGION 1-24 of [a-z0-9-], SIZE 1-4 digits, NAME 1-96 of [A-Za-z0-9._-],
// the whole address 2-200 bytes without "..".
std::optional<std::string_view> icon_file_part(std::string_view address);

// Whether the address is an icon picture address of the image host.
bool icon_address_allowed(std::string_view address);

// The cache file name of an allowed icon address: its file part with the
// ASCII letters A-Z lowered; empty when the address is not allowed.
std::string icon_file_name(std::string_view address);

// The address of a region's icon list on the price server: the version-2
// prices path of the region followed by "/icons"; none when the endpoint or
// the region is refused.
std::optional<std::string> icon_list_url(std::string_view endpoint, std::string_view region);

}  // namespace qv
