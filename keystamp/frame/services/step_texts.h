// Texts the steps write to the log and the command line of the Java step.
#pragma once

#include <QString>
#include <QStringList>

namespace steptext {

// "ExitCode: 0x%x" of the 32-bit value (-1100 reads fffffbb4).
QString ExitCodeLine(int code);
// "AvailPhys:0x%0x" with the low 32 bits of the available memory.
QString AvailPhysLine(quint64 availPhys);
// The Java heap option: "-Xmx1024m" above 1 GiB available, else "-Xmx512m";
// the whole 64-bit amount is compared.
QString JavaHeapOption(quint64 availPhys);
// The shown command line of a Java step: java, the heap option, -jar, the jar
// in double quotes, then each argument in double quotes, options (words
// starting with "-") without them.
QString JavaCommandLine(const QString& heap, const QString& jar, const QStringList& args);
// What the Java step passes to java, one value an argument.
QStringList JavaArguments(const QString& heap, const QString& jar, const QStringList& args);
// A shown command line for a program and its arguments: each in double
// quotes when it holds a blank or is empty.
QString ShownCommandLine(const QString& program, const QStringList& args);

}  // namespace steptext
