#pragma once
// One node of the options tree: a caption and the page it shows.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TTreeNode
{
public:
    TTreeNode() = default;
    TTreeNode(qint32 id, qint32 parentId, const QString& option, const QString& frameName)
        : FFrameName(frameName), FOption(option), FParent_ID(parentId), FID(id)
    {
    }

    qint32 ID() const { return FID; }
    void setID(qint32 value) { FID = value; }
    qint32 Parent_ID() const { return FParent_ID; }
    void setParent_ID(qint32 value) { FParent_ID = value; }

    QString FFrameName;    // object name of the page
    QString FOption;       // the node's caption
    qint32 FParent_ID = 0; // 0 at the top
    qint32 FID = 0;
    QPointer<QObject> FFramePointer; // the page, once the dialog has built it
};

// The tree of option pages in display order: a parent always comes before its children.
QList<TTreeNode> OptionTreeNodes();
