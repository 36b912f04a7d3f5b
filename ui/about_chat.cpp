// The About page (what the program does, and the notices of the libraries
// and fonts it uses) and the chat panel, which is not switched on: sending
// only shows the refusal in the notice line.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "app/texts.h"
#include "ui/main_window.h"
#include "ui/page_labels.h"
#include "ui/theme/theme.h"

namespace kivui {

QWidget* MainWindow::build_about_page() {
  auto* page = new QWidget;
  QVBoxLayout* layout = page_frame(*page, QStringLiteral("About Dovrane Kiv"), QString());
  // The lines are laid out the first time the page is shown (fill_about_lines):
  // seven wrapped, selectable paragraphs cost more at start-up than all the
  // rest of the hidden pages.
  about_lines_box = new QVBoxLayout;
  about_lines_box->setContentsMargins(0, 0, 0, 0);
  about_lines_box->setSpacing(layout->spacing());
  layout->addLayout(about_lines_box);
  auto* row = new QHBoxLayout;
  auto* about_qt = new QPushButton(QStringLiteral("About Qt"));
  about_qt->setObjectName(QStringLiteral("quiet"));
  row->addWidget(about_qt);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  connect(about_qt, &QPushButton::clicked, this,
          [this] { QMessageBox::aboutQt(this, QStringLiteral("About Qt")); });
  return page;
}

void MainWindow::fill_about_lines() {
  if (about_lines_box == nullptr || about_lines_box->count() > 0) return;
  for (const std::string& line : kiv::about_lines()) {
    about_lines_box->addWidget(plain_label(QString::fromStdString(line)));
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

  layout->addWidget(plain_label(QString::fromStdString(chat.title()), "chatTitle"));
  layout->addWidget(plain_label(QString::fromStdString(chat.subtitle()), "chatSub"));

  auto* log = new QTextBrowser;
  log->setObjectName(QStringLiteral("chatLog"));
  log->setOpenLinks(false);
  QString html;
  for (const kiv::ChatLine& entry : chat.example_conversation()) {
    const QString text = QString::fromStdString(entry.text).toHtmlEscaped();
    if (entry.role == 1) {
      html += QStringLiteral("<p align='right'>") + span_open(theme::kInkSoft, true) +
              QStringLiteral("You</span><br>") + text + QStringLiteral("</p>");
    } else if (entry.role == 0) {
      html += QStringLiteral("<p>") + span_open(theme::kInkSoft, true) + text +
              QStringLiteral("</span></p>");
    } else {
      html += QStringLiteral("<p>") + span_open(theme::kAccent, true) +
              QStringLiteral("Dovrane</span><br>") + text + QStringLiteral("</p>");
    }
  }
  log->setHtml(html);
  layout->addWidget(log, 1);

  chat_notice = plain_label(QString(), "chatNotice");
  layout->addWidget(chat_notice);

  auto* row = new QHBoxLayout;
  chat_input = new QLineEdit;
  chat_input->setPlaceholderText(QString::fromStdString(chat.input_hint()));
  auto* send = new QPushButton(QString::fromStdString(chat.send_label()));
  row->addWidget(chat_input, 1);
  row->addWidget(send);
  layout->addLayout(row);

  connect(send, &QPushButton::clicked, this, [this] { chat_send_clicked(); });
  connect(chat_input, &QLineEdit::returnPressed, this, [this] { chat_send_clicked(); });
  return panel;
}

void MainWindow::chat_send_clicked() {
  const kiv::ChatSendResult answer = chat.send(chat_input->text().toStdString());
  chat_notice->setText(QString::fromStdString(answer.message));
}

}  // namespace kivui
