#pragma once

// Qt's file model writes sizes and dates in the system's formats ("69.38 KiB",
// "17 Dec 2026 22:09:43") whatever language the program speaks, and calls a
// folder "Folder" in any language. Put between the model and a view, this
// proxy writes them in the program's default locale instead ("69,3 кБ",
// "17.12.2026 22:09", "Папка"); names, the files' type names (which follow the
// default locale already), icons and order stay the model's.
//
// Used by the file dialogs of the desktop prompt (through
// QFileDialog::setProxyModel) and by the program's own file browsers.

#include <QIdentityProxyModel>
#include <QString>

class QFileSystemModel;

class TFileViewTexts final : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit TFileViewTexts(QObject* Parent = nullptr);

    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

    // The size of a file as the views show it: bytes below 1 KiB, otherwise
    // in the largest unit of 1024 that keeps a whole number, one decimal.
    static QString SizeText(qint64 Size);

    // The columns of QFileSystemModel.
    enum { ColumnName = 0, ColumnSize = 1, ColumnType = 2, ColumnModified = 3 };

private:
    const QFileSystemModel* FileModel() const;
};
