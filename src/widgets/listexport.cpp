#include "widgets/listexport.h"

#include "widgets/listcontent.h"


#include <QAbstractItemModel>
#include <QScopeGuard>
#include <QPainter>
#include <QPrinter>
#include <QtMath>

#include <numeric>

namespace {

const ListContent *programContent = nullptr;

} // namespace

const ListContent *ListContent::program()
{
    return programContent;
}

void ListContent::setProgram(const ListContent *content)
{
    programContent = content;
}

namespace ListExport {

QStringList columnLabels(const QAbstractItemModel &model)
{
    // One entry per column, even where the model has no label, so positions match those of
    // rowTexts.
    QStringList labels;
    for (int column = 0; column < model.columnCount(); ++column)
        labels << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return labels;
}

QStringList rowTexts(const QAbstractItemModel &model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.index(row, column).data(Qt::DisplayRole).toString();
    return texts;
}

QString pastedRow(const QStringList &fields)
{
    const ListContent *content = ListContent::program();
    return content ? content->pastedRow(fields) : fields.join(u'\t');
}

QString readFailure(const QAbstractItemModel &model)
{
    const ListContent *content = ListContent::program();
    return content ? content->readFailure(model) : QString();
}

Reading forEachRow(QAbstractItemModel &model, const std::function<void(const QStringList &)> &take,
                   const std::function<bool(int rowsSoFar)> &betweenBatches)
{
    // The events that run between batches may show a newer opening of the list.
    bool reopened = false;
    // The flag is a local captured by reference, so the connection must not outlive this call; the
    // guard below cuts it on every return.
    const QMetaObject::Connection watch =
        QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, [&reopened] { reopened = true; });
    const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });

    const QModelIndex root;
    int handed = 0;
    for (;;) {
        // With 100 rows loaded and 100 more per fetch, rows 0 to 99 are handed over, the fetch
        // brings the count to 200, betweenBatches hears 100, and the next round starts at row 100.
        for (; handed < model.rowCount(); ++handed)
            take(rowTexts(model, handed));
        // When the engine failed to give the rest, the rows handed over are not the whole
        // list, and a failed read may leave nothing more to fetch.
        if (!model.canFetchMore(root))
            return readFailure(model).isEmpty() ? Reading::Whole : Reading::Failed;
        model.fetchMore(root);
        // A model that gives no more rows while saying it has them would keep this going.
        if (model.rowCount() == handed && model.canFetchMore(root))
            return readFailure(model).isEmpty() ? Reading::Whole : Reading::Failed;
        if (!betweenBatches(handed))
            return Reading::Cancelled;
        // Checked before the loop reads again, so no row of the new list is mixed with rows of the
        // old one. A cancel in the same step is reported as Cancelled.
        if (reopened)
            return Reading::ListChanged;
    }
}

namespace {

// What one printed page holds, in the printer's pixels.
class TablePage
{
public:
    TablePage(QPrinter &printer, const QStringList &labels, const QList<QStringList> &rows)
        : m_area(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size())
        , m_font(QFont(), &printer)
        , m_bold(m_font)
        , m_heading(m_font)
    {
        m_font.setPointSizeF(9);
        m_bold.setPointSizeF(9);
        m_bold.setBold(true);
        m_heading.setPointSizeF(13);
        m_heading.setBold(true);
        const QFontMetrics metrics(m_font, &printer);
        m_rowHeight = metrics.height() * 3 / 2;
        m_padding = metrics.averageCharWidth() / 2 + 1;
        m_headingHeight = QFontMetrics(m_heading, &printer).height() * 2;
        m_widths = columnWidths(QFontMetricsF(m_bold, &printer), labels, rows);
    }

    // Rows from first on, as many as the page holds; the number of the next row to print.
    int paint(QPainter &painter, const QString &title, const QStringList &labels, const QList<QStringList> &rows,
              int first, int pageNumber) const
    {
        painter.setFont(m_heading);
        painter.drawText(QRect(0, 0, m_area.width(), m_headingHeight), Qt::AlignLeft | Qt::AlignTop, title);
        int top = m_headingHeight;
        painter.setFont(m_bold);
        paintRow(painter, labels, top, true);
        top += m_rowHeight;
        painter.setFont(m_font);
        // With a height of 1000, a heading of 120 and rows of 60, the labels stand at 120, rows
        // start at 180 and the foot at 940, so 12 rows fit. If none fits, first is returned
        // unchanged, which printTable relies on to stop.
        const int bottom = m_area.height() - m_rowHeight; // the page's number below
        int row = first;
        for (; row < rows.size() && top + m_rowHeight <= bottom; ++row, top += m_rowHeight)
            paintRow(painter, rows.at(row), top, false);
        painter.drawText(QRect(0, bottom, m_area.width(), m_rowHeight), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Сторінка %1").arg(pageNumber));
        return row;
    }

    // The text a cell shows: whole where it fits, else cut short with "…".
    QString cellText(const QFontMetrics &metrics, const QString &text, int column) const
    {
        return metrics.elidedText(text, Qt::ElideRight, m_widths.at(column) - 2 * m_padding);
    }

    // The labels as the header row of every page writes them.
    QStringList headerTexts(const QFontMetrics &metrics, const QStringList &labels) const
    {
        QStringList texts;
        for (int column = 0; column < m_widths.size(); ++column)
            texts << cellText(metrics, labels.value(column), column);
        return texts;
    }

    QFont boldFont() const { return m_bold; }

private:
    // The width a text needs, rounded up: the whole-pixel advance may be a fraction less
    // than what the text takes when drawn, and then the exact fit is cut short.
    static int widthOf(const QFontMetricsF &metrics, const QString &text)
    {
        return qCeil(metrics.horizontalAdvance(text));
    }

    // As wide as the widest value, the label included. Where the columns together are
    // wider than the page, what they take beyond their labels is narrowed in proportion, so
    // no label is cut while the labels alone fit the page; only when even they do not is
    // every column narrowed in proportion.
    QList<int> columnWidths(const QFontMetricsF &metrics, const QStringList &labels, const QList<QStringList> &rows) const
    {
        QList<int> widths;
        QList<int> least;
        for (int column = 0; column < labels.size(); ++column) {
            int widest = widthOf(metrics, labels.at(column));
            least << widest + 2 * m_padding;
            for (const QStringList &row : rows)
                widest = qMax(widest, widthOf(metrics, row.value(column)));
            widths << widest + 2 * m_padding;
        }
        const qint64 total = std::accumulate(widths.cbegin(), widths.cend(), qint64(0));
        if (total <= m_area.width())
            return widths;
        const qint64 labelsTotal = std::accumulate(least.cbegin(), least.cend(), qint64(0));
        if (labelsTotal > m_area.width()) {
            for (int &width : widths)
                width = int(width * m_area.width() / total);
            return widths;
        }
        const qint64 room = m_area.width() - labelsTotal;
        const qint64 beyond = total - labelsTotal;
        for (qsizetype column = 0; column < widths.size(); ++column)
            widths[column] = least.at(column) + int((widths.at(column) - least.at(column)) * room / beyond);
        return widths;
    }

    void paintRow(QPainter &painter, const QStringList &texts, int top, bool header) const
    {
        int left = 0;
        for (int column = 0; column < m_widths.size(); ++column) {
            const QRect cell(left, top, m_widths.at(column), m_rowHeight);
            if (header)
                painter.fillRect(cell, QColor(230, 230, 230));
            painter.drawRect(cell);
            const QRect text = cell.adjusted(m_padding, 0, -m_padding, 0);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, cellText(painter.fontMetrics(), texts.value(column), column));
            left += m_widths.at(column);
        }
    }

    // Starts at (0, 0) because the painter's origin is the corner of the printable area, not of
    // the sheet.
    QRect m_area;
    QFont m_font;
    QFont m_bold;
    QFont m_heading;
    int m_rowHeight = 0;
    int m_padding = 0;
    int m_headingHeight = 0;
    // One width per label; this also decides how many cells paintRow draws.
    QList<int> m_widths;
};

} // namespace

QStringList printedLabels(QPrinter &printer, const QStringList &labels, const QList<QStringList> &rows)
{
    const TablePage page(printer, labels, rows);
    return page.headerTexts(QFontMetrics(page.boldFont(), &printer), labels);
}

Printing printTable(QPrinter &printer, const QString &title, const QStringList &labels, const QList<QStringList> &rows,
                    const std::function<bool(int pagesDone)> &betweenPages)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return Printing::Failed;
    // The line width follows the resolution: 6 pixels at 1200 dpi, 3 at 600, and at least 1 on a
    // coarse device.
    painter.setPen(QPen(Qt::black, qMax(1, printer.resolution() / 200)));
    const TablePage page(printer, labels, rows);
    int next = 0;
    for (int pageNumber = 1;; ++pageNumber) {
        const int first = next;
        next = page.paint(painter, title, labels, rows, first, pageNumber);
        // Tested before the check for no progress: an empty list also leaves next equal to first,
        // yet its single page with title and labels counts as printed.
        if (next >= rows.size())
            break;
        if (next == first)
            return Printing::Failed; // a page too small for a single row
        if (!betweenPages(pageNumber)) {
            printer.abort();
            return Printing::Cancelled;
        }
        if (!printer.newPage())
            return Printing::Failed;
    }
    // The painter is ended first, as finishing the job can itself fail; only then does the
    // printer's state tell the outcome.
    return painter.end() && printer.printerState() != QPrinter::Error ? Printing::Printed : Printing::Failed;
}

} // namespace ListExport
