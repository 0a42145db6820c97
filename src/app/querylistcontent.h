#pragma once

#include "widgets/listcontent.h"

// The lists' content as the program has it: a list's model shows a query (directly or
// through an identity proxy), and a saved list is a CSV file.
class QueryListContent : public ListContent
{
public:
    // The one the window gives to the lists' menus.
    static const QueryListContent &instance();

    void settle(QAbstractItemModel &model) const override;
    QString readFailure(const QAbstractItemModel &model) const override;
    QByteArray fileStart() const override;
    QByteArray fileLine(const QStringList &fields) const override;
    QString pastedRow(const QStringList &fields) const override;
};
