#pragma once
// The texts that describe the measurement on display: the dock's title, one line per found
// carrier, and the report of carrier, TETRA and DMR measurements.
#include <QFont>
#include <QString>

#include "monitorrecords.h"

QString Text_MeasurementTitle(const StructMeasurement &stMeasurement);
QString Text_CarrierEntry(const StructFoundSignal &stEntry);
// Empty for measure types other than carrier, TETRA and DMR.
QString Text_MeasurementReport(const StructMeasurement &stMeasurement);
// The report's monospaced font, made once.
const QFont &Text_ReportFont();
