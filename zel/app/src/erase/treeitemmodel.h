// The QML row object of one entry of the erase chooser's tree.
#pragma once

#include <QObject>
#include <QString>

// Only pointers to TreeItem are used here, so a forward declaration is enough.
class TreeItem;

// Wraps a TreeItem while the item lives; once the item is freed the row
// reads as empty. Changes of an item's flags go through the static setters,
// which notify the item's row object when it has one.
class TreeItemModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TreeItemModel)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QString fileModifiedDate READ fileModifiedDate CONSTANT)
    Q_PROPERTY(QString fileType READ fileType CONSTANT)
    Q_PROPERTY(QString fileSize READ fileSize CONSTANT)
    Q_PROPERTY(int levelOffset READ levelOffset CONSTANT)
    Q_PROPERTY(bool directory READ directory CONSTANT)
    Q_PROPERTY(bool hasChildren READ hasChildren NOTIFY treeParentChanged)
    Q_PROPERTY(bool symbolicLink READ symbolicLink CONSTANT)
    Q_PROPERTY(bool mountPoint READ mountPoint CONSTANT)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(
        bool childrenAdded READ childrenAdded WRITE setChildrenAdded NOTIFY childrenAddedChanged)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)
    Q_PROPERTY(bool partiallyChecked READ partiallyChecked WRITE setPartiallyChecked NOTIFY
                   partiallyCheckedChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)

public:
    // Does not own the item: the item's destructor detaches this object and schedules its
    // deletion, whatever `parent` is.
    explicit TreeItemModel(TreeItem *item, QObject *parent = nullptr);

    // Null after detach, so a caller that keeps a row across a clear must check it.
    TreeItem *item() const { return m_item; }
    // The item is being freed.
    void detach() { m_item = nullptr; }

    // Each getter returns an empty string, 0 or false while the item is null, so a row read after
    // its item was freed shows nothing.
    QString fileName() const;
    QString displayName() const;
    QString filePath() const;
    QString fileModifiedDate() const;
    QString fileType() const;
    QString fileSize() const;
    int levelOffset() const;
    bool directory() const;
    bool hasChildren() const;
    bool symbolicLink() const;
    bool mountPoint() const;
    bool expanded() const;
    bool childrenAdded() const;
    bool checked() const;
    bool partiallyChecked() const;
    bool loading() const;
    // These are the QML WRITE accessors; on a detached row they do nothing, because setFlag
    // ignores a null item.
    void setExpanded(bool on) { setExpanded(m_item, on); }
    void setChildrenAdded(bool on) { setChildrenAdded(m_item, on); }
    void setChecked(bool on) { setChecked(m_item, on); }
    void setPartiallyChecked(bool on) { setPartiallyChecked(m_item, on); }
    void setLoading(bool on) { setLoading(m_item, on); }

    // Lets the tree model change an item whose row object may not exist; the change signal goes to
    // whichever row object the item has at that moment.
    static void setExpanded(TreeItem *item, bool on);
    static void setChildrenAdded(TreeItem *item, bool on);
    static void setChecked(TreeItem *item, bool on);
    static void setPartiallyChecked(TreeItem *item, bool on);
    static void setLoading(TreeItem *item, bool on);
    // hasChildren has no QML writer, so this setter is the only way it changes.
    static void setHasChildren(TreeItem *item, bool on);

signals:
    void expandedChanged();
    void childrenAddedChanged();
    void checkedChanged();
    void partiallyCheckedChanged();
    void loadingChanged();
    void treeParentChanged();

private:
    // Cleared only by detach, which the item's destructor calls; this object never frees it.
    TreeItem *m_item;
};
