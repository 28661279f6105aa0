/*
 * Builds the texts the steps write to the log and the command lines they show: hex exit-code and
 * memory lines, the Java heap choice, and command lines quoted for reading.
 */
#include "step_texts.h"

namespace steptext {

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

QString ExitCodeLine(int code) {
  return QString::asprintf("ExitCode: 0x%x", static_cast<unsigned>(code));
}

QString AvailPhysLine(quint64 availPhys) {
  // The 0 flag has no width, so nothing is padded, and only the low 32 bits show: 5 GiB
  // (0x140000000) prints 0x40000000.
  return QString::asprintf("AvailPhys:0x%0x", static_cast<unsigned>(availPhys & 0xffffffffu));
}

QString JavaHeapOption(quint64 availPhys) {
  // The test is strictly above, so exactly 0x40000000 bytes still gives -Xmx512m.
  return availPhys > 0x40000000ull ? QStringLiteral("-Xmx1024m") : QStringLiteral("-Xmx512m");
}

QString JavaCommandLine(const QString& heap, const QString& jar, const QStringList& args) {
  QString line = QStringLiteral("java ") + heap + QStringLiteral(" -jar ") + Quoted(jar);
  for (const QString& arg : args)
    line += QLatin1Char(' ') + (arg.startsWith(QLatin1Char('-')) ? arg : Quoted(arg));
  return line;
}

QStringList JavaArguments(const QString& heap, const QString& jar, const QStringList& args) {
  return QStringList{heap, QStringLiteral("-jar"), jar} + args;
}

QString ShownCommandLine(const QString& program, const QStringList& args) {
  QString line;
  for (const QString& word : QStringList{program} + args) {
    if (!line.isEmpty()) line += QLatin1Char(' ');
    line += (word.isEmpty() || word.contains(QLatin1Char(' '))) ? Quoted(word) : word;
  }
  return line;
}

}  // namespace steptext
