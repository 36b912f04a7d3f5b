/*
 * Turns raw bytes into checked lists and pictures for the icon cache, and writes the cache files.
 * The list answer is checked the same way whether it comes from the server or from disk:
 * parse_icon_list_file() strips the header and hands the rest to icon_list_from_answer(), so a
 * file gets no easier treatment than a reply. List files are written through write_icon_file(), as
 * downloaded pictures are, and the name tests at the end tell the cache which files in its folder
 * are its own.
 */
#include "market/page/icon_list.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "market/icon_address.h"
#include "market/icon_list_answer.h"
#include "market/market_records.h"
#include "prices/price_checks.h"

namespace kivui::auc {

namespace {

std::string_view view(const QByteArray& b) { return {b.constData(), static_cast<std::size_t>(b.size())}; }

bool whole_in(const QJsonValue& v, double lo, double hi, double& out) {
  if (!v.isDouble()) return false;
  double d = v.toDouble();
  if (!std::isfinite(d) || std::floor(d) != d || d < lo || d > hi) return false;
  out = d;
  return true;
}

// A space would split the tag in two when parse_icon_list_file() cuts the header at spaces.
bool tag_usable(const QByteArray& etag) { return qv::price_etag_valid(view(etag)) && !etag.contains(' '); }

bool matches(const QRegularExpression& re, const QString& name) { return re.match(name).hasMatch(); }

}  // namespace

std::optional<IconList> icon_list_from_answer(const QByteArray& answer) {
  if (answer.isEmpty() || answer.size() > kIconListMaxBytes) return std::nullopt;
  // The scan settles the answer when it accepts or refuses it; any other result falls through to
  // the full JSON parse below, which applies the checks one by one.
  qv::IconListScan plain = qv::scan_icon_list(view(answer));
  if (plain.read == qv::IconListRead::Refused) return std::nullopt;
  if (plain.read == qv::IconListRead::Accepted) {
    IconList out;
    out.region = QString::fromLatin1(plain.list.region.data(), static_cast<qsizetype>(plain.list.region.size()));
    out.updated = plain.list.updated;
    out.icons = IconAddresses(std::move(plain.list.icons));
    return out;
  }
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(answer, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject top = doc.object();
  const QJsonValue format = top.value(QLatin1String("format"));
  if (!format.isDouble() || format.toDouble() != 2.0) return std::nullopt;
  const QJsonValue region = top.value(QLatin1String("region"));
  if (!region.isString() || !qv::price_region_valid(view(region.toString().toUtf8()))) return std::nullopt;
  double updated = 0;
  if (!whole_in(top.value(QLatin1String("updated")), 1, 1e11, updated)) return std::nullopt;
  const QJsonValue icons = top.value(QLatin1String("icons"));
  if (!icons.isArray()) return std::nullopt;
  const QJsonArray entries = icons.toArray();
  if (entries.size() > static_cast<qsizetype>(qv::kIconListMaxEntries)) return std::nullopt;

  IconList out;
  out.region = region.toString();
  out.updated = static_cast<long long>(updated);
  qv::IconAddresses addresses;
  for (const QJsonValue& e : entries) {
    // A malformed entry costs only itself, while a bad top-level field above refuses the whole
    // answer.
    if (!e.isArray()) continue;
    const QJsonArray pair = e.toArray();
    if (pair.size() != 2) continue;
    double id = 0;
    if (!whole_in(pair.at(0), 1, 1e9, id) || !qv::v2_item_id_valid(static_cast<long long>(id))) continue;
    const QJsonValue address = pair.at(1);
    if (!address.isString()) continue;
    const QByteArray text = address.toString().toUtf8();
    if (!qv::icon_address_allowed(view(text))) continue;
    addresses.add(static_cast<long long>(id), view(text));
  }
  addresses.finish();
  out.icons = IconAddresses(std::move(addresses));
  return out;
}

QString IconAddresses::value(long long id) const {
  const std::string_view text = addresses_.value(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The temporary UTF-8 bytes live until the whole expression ends, so the view is valid during the
// call but not after.
void IconAddresses::insert(long long id, const QString& address) { addresses_.insert(id, view(address.toUtf8())); }

std::optional<QUrl> icon_list_url(const std::string& server_origin, const std::string& region) {
  std::optional<std::string> address = qv::icon_list_url(server_origin, region);
  if (!address) return std::nullopt;
  QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

QString icon_list_file(const QString& folder, const QString& region) {
  return folder + QLatin1String("/list-") + region + QLatin1String(".json");
}

std::optional<IconListFile> parse_icon_list_file(const QByteArray& bytes) {
  const qsizetype lf = bytes.indexOf('\n');
  if (lf <= 0) return std::nullopt;
  const QList<QByteArray> words = bytes.left(lf).split(' ');
  if (words.size() < 3 || words[0] != "dovrane-icons" || words[1] != "1") return std::nullopt;
  IconListFile out;
  bool ok = false;
  out.confirmed = words[2].toLongLong(&ok);
  // Time 0 makes the cache treat the list as due for a request, instead of losing a list that is
  // otherwise good.
  if (!ok) out.confirmed = 0;
  if (words.size() >= 4 && qv::price_etag_valid(view(words[3]))) out.etag = words[3];
  out.body = bytes.mid(lf + 1);
  std::optional<IconList> list = icon_list_from_answer(out.body);
  if (!list) return std::nullopt;
  out.list = std::move(*list);
  return out;
}

bool save_icon_list(const QString& folder, const QString& region, const QByteArray& answer, long long confirmed,
                    const QByteArray& etag) {
  if (!qv::price_region_valid(view(region.toUtf8()))) return false;
  QByteArray text = "dovrane-icons 1 " + QByteArray::number(confirmed);
  if (tag_usable(etag)) text += ' ' + etag;
  text += '\n';
  text += answer;
  return write_icon_file(icon_list_file(folder, region), text);
}

bool write_icon_file(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
  const QString folder = target.absolutePath();
  if (QFileInfo(folder).isSymLink()) return false;
  if (!QDir().mkpath(folder)) return false;
  if (target.isSymLink() && !QFile::remove(path)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write, as on a full disk, is given up before commit(), which is the step that replaces
  // the old file.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

QPixmap icon_from_bytes(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kIconPictureMaxBytes) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format().toLower();
  if (format != "png" && format != "jpg" && format != "jpeg") return {};
  // The size is tested before read() decodes the pixels, so at most 512 by 512 of them, about 1
  // MiB at four bytes each, get through. A size the reader cannot tell is invalid, with sides of
  // -1, and fails the same test.
  const QSize size = reader.size();
  if (size.width() < 1 || size.width() > kIconPictureMaxSide || size.height() < 1 ||
      size.height() > kIconPictureMaxSide)
    return {};
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QPixmap::fromImage(image, Qt::AutoColor);
}

QString icon_file_name(const QString& address) {
  return QString::fromStdString(qv::icon_file_name(view(address.toUtf8())));
}

bool is_icon_picture_name(const QString& name) {
  // The pattern has no slash, so a matching name stays inside the folder, and \z, unlike $, does
  // not let a trailing line feed pass.
  static const QRegularExpression re(QStringLiteral("\\A[a-z0-9_.-]{1,96}\\.(?:jpg|png)\\z"));
  return matches(re, name);
}

bool is_icon_list_name(const QString& name) {
  static const QRegularExpression re(QStringLiteral("\\Alist-[a-z]{2}\\.json\\z"));
  return matches(re, name);
}

// Six letters or digits after a full name is the form of QSaveFile's temporary files. The extra
// ending keeps them from matching the two tests above, so sweep() can give them a day instead of a
// month.
bool is_icon_temp_name(const QString& name) {
  static const QRegularExpression re(
      QStringLiteral("\\A(?:[a-z0-9_.-]{1,96}\\.(?:jpg|png)|list-[a-z]{2}\\.json)\\.[A-Za-z0-9]{6}\\z"));
  return matches(re, name);
}

}  // namespace kivui::auc
