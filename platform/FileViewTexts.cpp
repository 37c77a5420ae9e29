#include "platform/FileViewTexts.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

TFileViewTexts::TFileViewTexts(QObject* Parent) : QIdentityProxyModel(Parent) {}

const QFileSystemModel* TFileViewTexts::FileModel() const
{
    return qobject_cast<const QFileSystemModel*>(sourceModel());
}

QString TFileViewTexts::SizeText(qint64 Size)
{
    // Qt's Russian locale says "байты" after any number; "байт" reads right
    // after every one.
    if (Size < 1024)
        return QStringLiteral("%1 байт").arg(Size);
    return QLocale().formattedDataSize(Size, 1, QLocale::DataSizeTraditionalFormat);
}

QVariant TFileViewTexts::data(const QModelIndex& Index, int Role) const
{
    const QFileSystemModel* model = FileModel();
    if (!model || !Index.isValid() || Role != Qt::DisplayRole || Index.column() == ColumnName)
        return QIdentityProxyModel::data(Index, Role);
    const QModelIndex source = mapToSource(Index);
    if (Index.column() == ColumnType)
        // Qt's Russian translation has no word for a folder's type.
        return model->isDir(source) ? QVariant(QStringLiteral("Папка")) : QIdentityProxyModel::data(Index, Role);
    if (Index.column() == ColumnSize)
        // Folders and drives have no size of their own here, as in Qt's model.
        return model->isDir(source) ? QIdentityProxyModel::data(Index, Role) : QVariant(SizeText(model->size(source)));
    const QDateTime modified = model->lastModified(source);
    return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
}
