#include "log_pane.h"

#include <QScrollBar>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

const QColor g_colorRed(255, 0, 0, 255);
const QColor g_colorBlack(0, 0, 0, 255);

// Like QTextEdit::append, but the text is never taken for HTML: the new
// paragraph carries the edit's current character format (the colour a step
// set), which stays in force for the next line.
void LogPane::Append(const QString& text) {
  const QTextCharFormat format = edit_->currentCharFormat();
  QTextDocument* doc = edit_->document();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  if (doc->isEmpty()) {
    cursor.setCharFormat(format);
  } else {
    cursor.insertBlock(edit_->textCursor().blockFormat(), format);
  }
  cursor.insertText(text, format);
  cursor.endEditBlock();
  if (!edit_->textCursor().hasSelection()) edit_->setCurrentCharFormat(format);
  QScrollBar* bar = edit_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void LogPane::AppendRed(const QString& text) { AppendRed(QStringList{text}); }

void LogPane::AppendRed(const QStringList& lines) {
  edit_->setTextColor(g_colorRed);
  for (const QString& line : lines) Append(line);
  edit_->setTextColor(g_colorBlack);
}
