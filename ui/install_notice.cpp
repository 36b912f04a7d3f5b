/*
 * Builds a modal question about sending the install count and a settings page with a switch for
 * the same choice. Both hand the user's answer to a callback set by their owner, and neither
 * stores or sends it here. In the dialog answered_ guards the ways out: the button sets it,
 * reports the box and accepts, while reject and closeEvent refuse until it is set. On the page,
 * clicks go out through the callback, and show_install_count brings the owner's state back in.
 */
#include "ui/install_notice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "build_settings.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {

constexpr char kBoxText[] = "Send anonymous install count";

// A plain, word-wrapped label that cannot be selected (the notice's labels).
QLabel* notice_label(const QString& text, const char* name) {
  auto* l = new QLabel(text);
  // Plain text keeps Qt from guessing that a string with tags in it is rich text.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setObjectName(QString::fromUtf8(name));
  return l;
}

}  // namespace

// The dialog and the settings card both take their wording from here, so the two cannot drift
// apart.
QString install_count_body() {
  return QStringLiteral(
             "Dovrane Kiv can send one anonymous message the first time it runs, saying only that it was installed, "
             "its version, and whether you're on Mac or Windows. No account, character, ") +
         QString::fromUtf8(KIV_ACCOUNT_SERVICE) +
         QStringLiteral(" or device ID is sent, and we don't store your IP address. It's sent once, ever.");
}

InstallPingNotice::InstallPingNotice(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("installPingNotice"));
  setWindowTitle(QStringLiteral("Help us count installs"));
  Qt::WindowFlags flags = windowFlags();
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // The flags only ask the window system to leave the button out; closeEvent still turns away a
  // close request that arrives before the answer.
  flags &= ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
  setWindowFlags(flags);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(12);
  layout->addWidget(notice_label(QStringLiteral("Help us count installs"), "cardTitle"));
  QLabel* body = notice_label(install_count_body(), "installPingBody");
  body->setMinimumWidth(440);
  layout->addWidget(body);
  box_ = new QCheckBox(QString::fromUtf8(kBoxText));
  box_->setObjectName(QStringLiteral("installPingBox"));
  // Ticked from the start, so pressing Continue without touching the box reports true.
  box_->setChecked(true);
  layout->addWidget(box_);
  auto* row = new QHBoxLayout;
  continue_button_ = new QPushButton(QStringLiteral("Continue"));
  continue_button_->setObjectName(QStringLiteral("installPingContinue"));
  continue_button_->setDefault(true);
  row->addWidget(continue_button_);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addWidget(notice_label(QStringLiteral("You can change this anytime in Settings > Privacy."), "pageLead"));
  connect(continue_button_, &QPushButton::clicked, this, [this] { continue_clicked(); });
}

InstallPingNotice::~InstallPingNotice() = default;

void InstallPingNotice::continue_clicked() {
  if (answered_) return;
  // Set before the callback, so a second click arriving while on_answer runs returns early and
  // cannot report twice.
  answered_ = true;
  const bool send = box_->isChecked();
  if (on_answer) on_answer(send);
  accept();
}

// QDialog calls this for the Escape key, which therefore does nothing until Continue was pressed.
void InstallPingNotice::reject() {
  if (answered_) QDialog::reject();
}

void InstallPingNotice::closeEvent(QCloseEvent* event) {
  if (answered_)
    event->accept();
  else
    event->ignore();
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Settings"),
      QStringLiteral(
          "Choices about what Dovrane Kiv does. They are kept on this computer, in Dovrane Kiv's own folder."));
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("card"));
  auto* inner = new QVBoxLayout(card);
  inner->setContentsMargins(18, 14, 18, 14);
  inner->setSpacing(8);
  inner->addWidget(plain_label(QStringLiteral("Privacy"), "cardTitle"));
  install_switch_ = new QCheckBox(QString::fromUtf8(kBoxText));
  install_switch_->setObjectName(QStringLiteral("installCountSwitch"));
  install_switch_->setChecked(true);
  inner->addWidget(install_switch_);
  inner->addWidget(plain_label(install_count_body()));
  status_ = plain_label(QString(), "pageLead");
  // A Tab stop: on a build that never sends the count the switch is off and
  // cannot be changed, and this line says why.
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_->hide();
  inner->addWidget(status_);
  layout->addWidget(card);
  layout->addStretch(1);
  // clicked comes from the user's action and not from setChecked, so showing a stored state is not
  // taken for a new choice.
  connect(install_switch_, &QCheckBox::clicked, this, [this](bool on) {
    if (on_install_count_toggled) on_install_count_toggled(on);
  });
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::show_install_count(bool ticked, bool enabled, const QString& text) {
  {
    // Holds back the toggled signal that setChecked emits on a change; the inner block ends the
    // hold before the status line is updated.
    const QSignalBlocker block(install_switch_);
    install_switch_->setChecked(ticked);
    install_switch_->setEnabled(enabled);
  }
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

}  // namespace kivui
