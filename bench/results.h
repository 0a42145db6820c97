#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

// One measured figure: every run's value, so medians and worsts are computed from them.
struct Figure
{
    QString key;      // stable name, e.g. "search.Edit5.none"
    QString title;    // what the table calls it
    QString size;     // "small", "large"
    QString unit;     // "ms" or "MB"
    QVector<double> window;  // to the first screen painted (ms), or resident memory (MB)
    QVector<double> handler; // until the handler returned (ms); empty for memory figures
    QVector<double> raw;     // the engine directly, same statements and rows (ms)
    QString rows;            // what was fetched, e.g. "256 з 351 204"
    QString note;

    QJsonObject toJson() const;
    static Figure fromJson(const QJsonObject &o);
};

double median(QVector<double> v);
double worst(const QVector<double> &v);
