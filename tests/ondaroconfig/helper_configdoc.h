#pragma once
// Configuration databases and configuration files in the test's own folder, and the sqlite3
// command line to look into a database from outside.
#include <QString>
#include <QStringList>

#include "recordcfgbuilder.h"

namespace CfgTest {
// <test root>/<name>
QString path(const QString &name);
// Output of the sqlite3 program for one statement, trimmed; rows joined by '\n'.
QString sqlite(const QString &database, const QString &sql);
// Writes a configuration file; the empty text on success.
QString writeFile(const QString &file, const RecordCfgBuilder::File &content);
// A file of one location "Berg" with two receivers, two record configurations, an event
// configuration, two record jobs and one event job.
RecordCfgBuilder::File sampleFile();
// The bytes of a file; writes bytes to a file.
QByteArray readBytes(const QString &file);
bool writeBytes(const QString &file, const QByteArray &bytes);
}
