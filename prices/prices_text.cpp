/*
 * Defines both sentences as constant arrays; the header's extern declarations give them the
 * external linkage that const arrays would otherwise lack.
 */
#include "prices/prices_text.h"

namespace qv {

const char kPriceCredit[] = "Market data via the Blizzard Developer API.";
const char kPriceDisclaimer[] =
    "Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. "
    "World of Warcraft and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, "
    "Inc., in the U.S. and/or other countries.";

}  // namespace qv
