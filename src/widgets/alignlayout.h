#pragma once

#include <QLayout>
#include <QVector>

// Docks children against the edges of their parent, in the order they were added:
// each docked child takes a strip of fixed thickness from what is left, and the client
// child fills the rest. Children not added keep the place and size given to them.
class AlignLayout : public QLayout
{
public:
    enum class Edge { Top, Bottom, Left, Right, Client };

    explicit AlignLayout(QWidget *parent);
    ~AlignLayout() override;

    // thickness: the height of a top or bottom strip, the width of a left or right one.
    void dock(QWidget *child, Edge edge, int thickness = 0);
    void setThickness(QWidget *child, int thickness);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return m_items.size(); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return QSize(0, 0); }
    void setGeometry(const QRect &rect) override;

private:
    static void place(QLayoutItem *item, const QRect &rect);

    struct Docked
    {
        QLayoutItem *item;
        Edge edge;
        int thickness;
    };
    QVector<Docked> m_items;
};
