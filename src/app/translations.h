#pragma once

class QCoreApplication;

// The toolkit's own texts (standard buttons, the folder chooser) in Japanese, whatever the
// system's locale: the window is Japanese, so its dialogs are too. Returns false when
// Qt's Japanese catalogue is not installed (the texts then stay English).
bool loadJapaneseTranslations(QCoreApplication& app);
