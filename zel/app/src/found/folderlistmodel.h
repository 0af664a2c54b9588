// One row of the folder column: a view node with its indentation and title.
#pragma once

#include "found/viewnode.h"

#include <QObject>
#include <QString>

class FolderListModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(FolderListModel)
    Q_PROPERTY(bool expanded READ expanded CONSTANT)
    Q_PROPERTY(bool hasChildren READ hasChildren CONSTANT)
    Q_PROPERTY(int selection READ selection CONSTANT)
    Q_PROPERTY(int levelOffset READ levelOffset CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(IconType icon READ icon CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    enum IconType {
        FolderIcon = 0,
        TypeImageIcon = 1,
        TypeImageChildIcon = 2,
        TypeDocumentIcon = 3,
        TypeDocumentChildIcon = 4,
        TypeVideoIcon = 5,
        TypeVideoChildIcon = 6,
        TypeAudioIcon = 7,
        TypeAudioChildIcon = 8,
        TypeDevelopmentIcon = 9,
        TypeDevelopmentChildIcon = 10,
        TypeOtherIcon = 11,
        TypeOtherChildIcon = 12,
        YearIcon = 13,
        MonthIcon = 14,
        SearchImageIcon = 15,
        SearchImageChildIcon = 16,
        SearchDocumentIcon = 17,
        SearchDocumentChildIcon = 18,
        SearchVideoIcon = 19,
        SearchVideoChildIcon = 20,
        SearchAudioIcon = 21,
        SearchAudioChildIcon = 22,
        SearchDevelopmentIcon = 23,
        SearchDevelopmentChildIcon = 24,
        SearchOtherIcon = 25,
        SearchOtherChildIcon = 26,
    };
    Q_ENUM(IconType)
    // A Search icon is its Type icon plus this; a Child icon its parent's plus 1.
    static constexpr int SearchIconOffset = 14;

    FolderListModel(ViewNode *node, const QString &title, int levelOffset, bool expanded,
                    QObject *parent = nullptr);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded) { m_expanded = expanded; }
    bool hasChildren() const { return m_hasChildren; }
    int selection() const { return m_node ? m_node->selection : ViewNode::NoneSelected; }
    int levelOffset() const { return m_levelOffset; }
    int total() const { return m_node ? m_node->total : 0; }
    IconType icon() const { return m_icon; }
    QString title() const { return m_title; }
    ViewNode *node() const { return m_node; }

    // The row has left its list: QML may still read it until it is deleted,
    // but its node may go away first.
    void detach() { m_node = nullptr; }

private:
    ViewNode *m_node;
    QString m_title;
    int m_levelOffset;
    bool m_expanded;
    bool m_hasChildren;
    IconType m_icon;
};
