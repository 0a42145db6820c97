#pragma once

#include <QAbstractTableModel>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Prototype of a compact row store for the embedded engine: rows are read with the
// engine's own API and kept as their UTF-8 bytes in one growing buffer, with one offset
// per value; a cell becomes a QString only when a view asks for it. Fetches in the same
// batches as DbQuery, as the view asks.
class CompactRows : public QAbstractTableModel
{
public:
    static constexpr int FetchBatch = 256;

    explicit CompactRows(sqlite3 *db);
    ~CompactRows() override;

    // Runs the statement with bound texts and fetches the first screen. Throws std::runtime_error.
    void open(const std::string &sql, const std::vector<std::string> &texts);
    void close();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QVariant value(int row, int column) const;
    size_t bytesHeld() const;

private:
    struct Batch
    {
        std::string bytes;
        std::vector<quint32> ends; // relative to the batch's bytes
        std::vector<unsigned char> types;
        int rows = 0;
    };
    Batch fetch(int count);
    void append(const Batch &batch);

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<std::string> m_texts; // the bound values live as long as the statement
    std::vector<QString> m_labels;
    std::string m_arena;               // every value's bytes, one after another
    std::vector<quint32> m_ends;       // end offset of each value, row by row
    std::vector<unsigned char> m_types; // the engine's type of each value
    int m_columns = 0;
    int m_rows = 0;
};
