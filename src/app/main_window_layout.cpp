// The main window's controls, each at its place and size in main_window_places.h. Nothing is laid
// out again on resize: the controls keep these positions whatever the window's size.
#include <QPalette>

#include "app/main_window.h"
#include "app/main_window_places.h"
#include "widgets/caption_fit.h"
#include "widgets/fonts.h"
#include "widgets/layout.h"

namespace {

QLabel* label(QWidget* parent, const ControlPlace& at, const QString& text, double points,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = place(new QLabel(text, parent), at);
    if (points > 0) l->setFont(layoutFont(points));
    l->setAlignment(align);
    return l;
}

// A fixed background takes a fixed text colour with it: under a dark theme the theme's text
// colour is light, and would vanish on these light grounds.
void background(QLabel* l, const QColor& colour) {
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));  // the window is disabled
    l->setPalette(p);
    l->setAutoFillBackground(true);
}

}  // namespace

void MainWindow::layoutControls() {
    setObjectName(QStringLiteral("Form1"));  // the window's design name, as its controls have theirs
    setWindowTitle(QStringLiteral("Ｍｅｌｏｖａ Ver1.10"));
    resize(twips(kMainWindowWidth), twips(kMainWindowHeight));
    setFont(windowFont());  // sized to the boxes, not to the desktop's text

    const auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const QColor grey(224, 224, 224);

    listHeading_ = label(this, mainWindowPlace("Label1"), QStringLiteral("リストＢＯＸ"), 12);
    pausedMarker_ = label(this, mainWindowPlace("Label6"), QString(), 0);
    pausedMarker_->setVisible(false);
    folderCountLabel_ = label(this, mainWindowPlace("Label5"), QStringLiteral("件"), 12, right);
    addButton_ = place(new QPushButton(QStringLiteral("追 加"), this), mainWindowPlace("Command1"));
    deleteButton_ = place(new QPushButton(QStringLiteral("削 除"), this), mainWindowPlace("Command2"));

    folderGrid_ = place(new FolderGrid(this), mainWindowPlace("MSFlexGrid1"));
    folderGrid_->setFont(layoutFont(9));

    previousButton_ = place(new PictureButton(Face::Previous, this), mainWindowPlace("Command5"));
    playButton_ = place(new PictureButton(Face::Play, this), mainWindowPlace("Command3"));
    nextButton_ = place(new PictureButton(Face::Next, this), mainWindowPlace("Command4"));
    pauseButton_ = place(new PictureButton(Face::Pause, this), mainWindowPlace("Command7"));
    stopButton_ = place(new PictureButton(Face::Stop, this), mainWindowPlace("Command6"));
    // The buttons show pictures only: screen readers and the mouse pointer get their words.
    const std::pair<PictureButton*, QString> spoken[] = {{previousButton_, QStringLiteral("前の曲")},
                                                         {playButton_, QStringLiteral("再生")},
                                                         {nextButton_, QStringLiteral("次の曲")},
                                                         {pauseButton_, QStringLiteral("一時停止")},
                                                         {stopButton_, QStringLiteral("停止")}};
    for (const auto& [button, words] : spoken) {
        button->setAccessibleName(words);
        button->setToolTip(words);
    }
    shuffleBox_ = place(new QCheckBox(QStringLiteral("シャッフル"), this), mainWindowPlace("Check1"));
    repeatBox_ = place(new QCheckBox(QStringLiteral("繰り返し"), this), mainWindowPlace("Check2"));

    timeHeading_ = label(this, mainWindowPlace("Label9"), QStringLiteral("曲時間情報"), 11.25, centred);
    background(timeHeading_, grey);
    positionSlider_ = place(new SeekSlider(this), mainWindowPlace("Slider1"));
    elapsedLabel_ = label(this, mainWindowPlace("Label7"), QString(), 11.25, right);
    timeSlashLabel_ = label(this, mainWindowPlace("Label8"), QStringLiteral("/"), 11.25);
    totalTimeLabel_ = label(this, mainWindowPlace("Label2"), QString(), 11.25, right);

    fileNameHeading_ = label(this, mainWindowPlace("Label4"), QStringLiteral("ファイル名"), 11.25, centred);
    background(fileNameHeading_, grey);
    fileNameLabel_ = place<QLabel>(new PathLabel(this), mainWindowPlace("Label3"));
    fileNameLabel_->setFont(layoutFont(12));
    fileNameLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    background(fileNameLabel_, QColor(192, 255, 192));

    tickTimer_ = new QTimer(this);
    tickTimer_->setObjectName(QStringLiteral("Timer1"));
    tickTimer_->setInterval(500);

    for (QPushButton* b : {addButton_, deleteButton_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Where the style's indicator or frame leaves a caption too little room, its box's font
    // is made smaller; each pair reads alike.
    fitCaptions({addButton_, deleteButton_});
    fitCaptions({shuffleBox_, repeatBox_});
    // The time band's texts, as wide as they can get.
    fitLabels({elapsedLabel_, totalTimeLabel_}, everyTimeText());
    for (QLabel* l : {listHeading_, totalTimeLabel_, fileNameLabel_, fileNameHeading_, folderCountLabel_, pausedMarker_,
                      elapsedLabel_, timeSlashLabel_, timeHeading_})
        l->setFocusPolicy(Qt::NoFocus);

    QWidget* order[] = {folderGrid_, addButton_,      deleteButton_, playButton_,  shuffleBox_,    repeatBox_,
                        nextButton_, previousButton_, stopButton_,   pauseButton_, positionSlider_};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}
