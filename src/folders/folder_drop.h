#pragma once
#include <QString>
#include <QStringList>

class QMimeData;

// What a drag from outside (a file manager) carries for the folder list: the folders of its
// local files and folders, each once, in the order given; a file of any kind stands for the
// folder it is in. Empty where any of it is something else (a web address, a path that is
// gone) or it names no path at all. Paths as Qt writes them.
QStringList droppedFolders(const QMimeData* mime);

// Said when a drop carries count folders, where one is registered at a time.
QString tooManyFoldersText(int count);
