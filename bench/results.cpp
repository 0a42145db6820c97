/*
 * Converts a measured figure to a JSON object and back under the same key names, and reduces a
 * list of run values to its median or its largest.
 */
#include "results.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QJsonArray toArray(const QVector<double> &v)
{
    QJsonArray a;
    for (double x : v)
        a.append(x);
    return a;
}

// A missing or non-array value gives an empty list; an element that is not a number becomes 0, so
// the count is kept.
QVector<double> fromArray(const QJsonValue &value)
{
    QVector<double> v;
    for (const QJsonValue &x : value.toArray())
        v << x.toDouble();
    return v;
}

} // namespace

QJsonObject Figure::toJson() const
{
    return {{"key", key},       {"title", title},         {"size", size},       {"unit", unit},
            {"window", toArray(window)}, {"handler", toArray(handler)}, {"raw", toArray(raw)},
            {"rows", rows},     {"note", note}};
}

Figure Figure::fromJson(const QJsonObject &o)
{
    Figure f;
    f.key = o.value("key").toString();
    f.title = o.value("title").toString();
    f.size = o.value("size").toString();
    f.unit = o.value("unit").toString();
    f.window = fromArray(o.value("window"));
    f.handler = fromArray(o.value("handler"));
    f.raw = fromArray(o.value("raw"));
    f.rows = o.value("rows").toString();
    f.note = o.value("note").toString();
    return f;
}

double median(QVector<double> v)
{
    if (v.isEmpty())
        return 0;
    // Sorts the by-value copy, so the caller's run order stays.
    std::sort(v.begin(), v.end());
    const int n = v.size();
    // Five values give v[2]; four give the mean of v[1] and v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const QVector<double> &v)
{
    // For an empty list max_element returns end(), which must not be dereferenced.
    return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end());
}
