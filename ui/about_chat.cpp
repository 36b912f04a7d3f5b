// The About page (what the program does, and the notices of the libraries
// and fonts it uses) and the chat panel, which is not switched on: sending
// only shows the refusal in the notice line.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "app/texts.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/page_labels.h"

namespace kivui {

QWidget* MainWindow::build_about_page() {
  auto* page = new QWidget;
  QVBoxLayout* layout = page_frame(*page, QStringLiteral("About Dovrane Kiv"), QString());
  // The lines are laid out the first time the page is shown (fill_about_lines):
  // seven wrapped, selectable paragraphs cost more at start-up than all the
  // rest of the hidden pages.
  about_lines_box_ = new QVBoxLayout;
  about_lines_box_->setContentsMargins(0, 0, 0, 0);
  about_lines_box_->setSpacing(layout->spacing());
  layout->addLayout(about_lines_box_);
  auto* row = new QHBoxLayout;
  auto* about_qt = new QPushButton(QStringLiteral("About Qt"));
  about_qt->setObjectName(QStringLiteral("quiet"));
  row->addWidget(about_qt);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  connect(about_qt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this, QStringLiteral("About Qt")); });
  rows_->on_shown(kRowAbout, [this] { fill_about_lines(); });
  return page;
}

void MainWindow::fill_about_lines() {
  if (about_lines_box_ == nullptr || about_lines_box_->count() > 0) return;
  for (const std::string& line : kiv::about_lines(build_sends_install_count())) {
    about_lines_box_->addWidget(plain_label(QString::fromStdString(line)));
  }
}

QWidget* MainWindow::build_chat_panel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("chat"));
  panel->setMinimumWidth(280);
  panel->setMaximumWidth(380);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(16, 24, 16, 16);
  layout->setSpacing(8);

  layout->addWidget(plain_label(QString::fromStdString(chat_.title()), "chatTitle"));
  layout->addWidget(plain_label(QString::fromStdString(chat_.subtitle()), "chatSub"));

  // A read-only text field rather than a browser: Qt tells a text browser to
  // screen readers as a label, a read-only field as text they can walk.
  auto* log = new QTextEdit;
  log->setObjectName(QStringLiteral("chatLog"));
  log->setAccessibleName(QString::fromStdString(chat_.title()));
  log->setReadOnly(true);
  log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log->setTabChangesFocus(true);
  log->setFocusPolicy(Qt::StrongFocus);
  QString html;
  for (const kiv::ChatLine& entry : chat_.example_conversation()) {
    const QString text = QString::fromStdString(entry.text).toHtmlEscaped();
    if (entry.role == 1) {
      html += QStringLiteral("<p align='right'>") + span_open(theme::kInkSoft, true) +
              QStringLiteral("You</span><br>") + text + QStringLiteral("</p>");
    } else if (entry.role == 0) {
      html += QStringLiteral("<p>") + span_open(theme::kInkSoft, true) + text + QStringLiteral("</span></p>");
    } else {
      html += QStringLiteral("<p>") + span_open(theme::kAccent, true) + QStringLiteral("Dovrane</span><br>") + text +
              QStringLiteral("</p>");
    }
  }
  log->setHtml(html);
  layout->addWidget(log, 1);

  chat_notice_ = plain_label(QString(), "chatNotice");
  set_line_text(*chat_notice_, QString());
  layout->addWidget(chat_notice_);

  auto* row = new QHBoxLayout;
  chat_input_ = new QLineEdit;
  chat_input_->setObjectName(QStringLiteral("chatInput"));
  chat_input_->setPlaceholderText(QString::fromStdString(chat_.input_hint()));
  chat_input_->setAccessibleName(QString::fromStdString(chat_.input_hint()));
  auto* send = new QPushButton(QString::fromStdString(chat_.send_label()));
  row->addWidget(chat_input_, 1);
  row->addWidget(send);
  layout->addLayout(row);

  connect(send, &QPushButton::clicked, this, [this] { chat_send_clicked(); });
  connect(chat_input_, &QLineEdit::returnPressed, this, [this] { chat_send_clicked(); });
  return panel;
}

void MainWindow::chat_send_clicked() {
  const kiv::ChatSendResult answer = chat_.send(chat_input_->text().toStdString());
  set_line_text(*chat_notice_, QString::fromStdString(answer.message));
}

}  // namespace kivui
