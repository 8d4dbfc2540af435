#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The recorder program: start-up, logging, exit codes and tear-down.
int OndaroRecord_Main(int argc, char **argv);

// Message handler of the recorder: debug dropped, information to standard output, warnings
// and errors to standard error with the local time.
void Raw_Message_Handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Driver plug-in files in the folder of programPath and below, the file found last first.
void Raw_Find_Driver(const QString &programPath, QStringList &driverFiles);

// At most twelve arguments of at most 259 UTF-8 bytes reach the application.
constexpr int kMaxArguments = 12;
constexpr int kMaxArgumentBytes = 259;
