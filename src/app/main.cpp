#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include "app/form1.h"
#include "app/notices.h"
#include "audio/sdl_waveplayer.h"
#include "folders/form2.h"
#include "library/librarydb.h"
#include "playback/trackchoice.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    audio::SdlWavePlayer player;
    playback::TimeMixedRandom random;
    Notices notices;
    Form1::Services services;
    services.databasePath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data.mdb"));
    services.connect = library::connectString(library::passwordSetting());
    services.player = &player;
    services.random = &random;
    services.notices = &notices;
    services.chooseFolder = chooseFolderWithDialog;

    Form1 window(services);
    QString error;
    if (!window.load(&error)) {
        QMessageBox::critical(nullptr, messageTitle(), error);
        return 1;
    }
    window.show();
    return app.exec();
}
