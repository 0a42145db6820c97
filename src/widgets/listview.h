#pragma once

#include <QTableView>

class QueryModel;

// A read-only table of a query's rows: a header with the column labels, a marker at the
// current row, grid lines, columns the user can resize. Selecting a row makes it the
// query's current row; after every opening the first row is current again.
class ListView : public QTableView
{
    Q_OBJECT
public:
    ListView(const QString &objectName, QueryModel *model, QWidget *parent);

private:
    void followQueryCurrentRow();
    QueryModel *m_model;
};
