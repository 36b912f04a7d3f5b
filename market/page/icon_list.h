// Item icon helpers of the auction pages: the price server's icon list
// answer, the icon list cache file, safe picture and list writes, and the
// picture decoder with its size checks.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/icon_list_answer.h"

namespace kivui::auc {

inline constexpr long long kIconListMaxBytes = qv::kIconListAnswerMaxBytes;  // the list answer
inline constexpr long long kIconListFileMaxBytes = 8389120;                  // the answer and a header
inline constexpr long long kIconPictureMaxBytes = 262144;                    // one picture file
inline constexpr int kIconPictureMaxSide = 512;                              // pixels each way

// Item id to icon address (the table of market/icon_list_answer.h) with
// the addresses as Qt strings.
class IconAddresses {
 public:
  IconAddresses() = default;
  explicit IconAddresses(qv::IconAddresses addresses) : addresses_(std::move(addresses)) {}
  qsizetype size() const { return static_cast<qsizetype>(addresses_.size()); }
  bool isEmpty() const { return addresses_.empty(); }
  void clear() { addresses_.clear(); }
  bool contains(long long id) const { return addresses_.contains(id); }
  // The address of the id; empty when it has none.
  QString value(long long id) const;
  // Sets one id's address (replacing any it had).
  void insert(long long id, const QString& address);

 private:
  qv::IconAddresses addresses_;
};

// The accepted content of an icon list answer.
struct IconList {
  QString region;
  long long updated = 0;
  IconAddresses icons;  // item id to icon address
};

// The list answer: a JSON object with "format" 2, a valid "region", a whole
// "updated" in 1..1e11 and an "icons" array of at most 200,000 [id, address]
// entries; entries that break a rule are skipped, a later id replaces an
// earlier one. Empty when the answer is refused.
std::optional<IconList> icon_list_from_answer(const QByteArray& answer);

// The icon list address of a region on the price server, or empty.
std::optional<QUrl> icon_list_url(const std::string& server_origin, const std::string& region);
// folder + "/list-" + region + ".json".
QString icon_list_file(const QString& folder, const QString& region);

// The list cache file's content as read back.
struct IconListFile {
  IconList list;
  QByteArray body;  // the answer text as the server sent it
  long long confirmed = 0;
  QByteArray etag;  // empty when none or not a valid tag
};
// Reads a list cache file's bytes: the header "dovrane-icons 1 CONFIRMED[ ETAG]",
// "\n", then an accepted answer. Empty when a rule is broken.
std::optional<IconListFile> parse_icon_list_file(const QByteArray& bytes);

// Writes the list cache file (header, "\n", the answer); false when the
// region is not valid or the write fails.
bool save_icon_list(const QString& folder, const QString& region, const QByteArray& answer, long long confirmed,
                    const QByteArray& etag);

// Writes one whole file through a save file: the folder is made when
// missing, a folder that is a link is refused, a target that is a link is
// removed first. The old file stays whole on failure.
bool write_icon_file(const QString& path, const QByteArray& bytes);

// A PNG or JPEG (told by content) of 1 to 262,144 bytes and 1 to 512 pixels
// each way (checked before decoding); a null pixmap otherwise.
QPixmap icon_from_bytes(const QByteArray& bytes);

// The cache file name of an allowed icon address, else empty.
QString icon_file_name(const QString& address);

// Names in the icon folder: pictures, list files, and the temporary files
// a save file leaves when it is interrupted.
bool is_icon_picture_name(const QString& name);
bool is_icon_list_name(const QString& name);
bool is_icon_temp_name(const QString& name);

}  // namespace kivui::auc
