// The log pane every step and page writes to: paragraphs are only appended,
// as plain text (a path or a tool's output is never rendered as HTML), in
// black, or in red for failure text, the colour going back to black at once.
#pragma once

#include <QColor>
#include <QString>

class QTextEdit;

extern const QColor g_colorRed;
extern const QColor g_colorBlack;

class LogPane {
 public:
  explicit LogPane(QTextEdit* edit) : edit_(edit) {}

  // One paragraph in the pane's current text colour.
  void Append(const QString& text);
  // One paragraph in red; the pane goes on in black.
  void AppendRed(const QString& text);
  void AppendRed(const QStringList& lines);

 private:
  QTextEdit* edit_;
};
