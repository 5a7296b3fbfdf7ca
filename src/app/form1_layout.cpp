// The main window's controls, each at its designed place and size. Nothing is laid out
// again on resize: the controls keep these positions whatever the window's size.
#include <QPalette>

#include "app/form1.h"
#include "widgets/caption_fit.h"
#include "widgets/fonts.h"
#include "widgets/layout.h"

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height,
              double points, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(twips(left), twips(top), twips(width), twips(height));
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

void Form1::layoutControls() {
    setWindowTitle(QStringLiteral("Ｍｅｌｏｖａ Ver1.10"));
    resize(twips(6975), twips(4935));
    setFont(windowFont());  // sized to the boxes, not to the desktop's text

    const auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const QColor grey(224, 224, 224);

    listHeading_ = label(this, "Label1", QStringLiteral("リストＢＯＸ"), 120, 90, 1215, 255, 12);
    pausedMarker_ = label(this, "Label6", QString(), 1560, 120, 975, 255, 0);
    pausedMarker_->setVisible(false);
    folderCountLabel_ = label(this, "Label5", QStringLiteral("件"), 3240, 120, 1335, 255, 12, right);
    addButton_ = place(new QPushButton(QStringLiteral("追 加"), this), "Command1", 4800, 60, 975, 375);
    deleteButton_ = place(new QPushButton(QStringLiteral("削 除"), this), "Command2", 5880, 60, 975, 375);

    folderGrid_ = place(new FolderGrid(this), "MSFlexGrid1", 120, 480, 6735, 3255);
    folderGrid_->setFont(layoutFont(9));

    previousButton_ = place(new PictureButton(Face::Previous, this), "Command5", 120, 3840, 615, 375);
    playButton_ = place(new PictureButton(Face::Play, this), "Command3", 840, 3840, 615, 375);
    nextButton_ = place(new PictureButton(Face::Next, this), "Command4", 1560, 3840, 615, 375);
    pauseButton_ = place(new PictureButton(Face::Pause, this), "Command7", 2280, 3840, 615, 375);
    stopButton_ = place(new PictureButton(Face::Stop, this), "Command6", 3000, 3840, 615, 375);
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
    shuffleBox_ = place(new QCheckBox(QStringLiteral("シャッフル"), this), "Check1", 4560, 3900, 1215, 255);
    repeatBox_ = place(new QCheckBox(QStringLiteral("繰り返し"), this), "Check2", 5880, 3900, 975, 255);

    timeHeading_ = label(this, "Label9", QStringLiteral("曲時間情報"), 120, 4320, 1215, 255, 11.25, centred);
    background(timeHeading_, grey);
    positionSlider_ = place(new SeekSlider(this), "Slider1", 1320, 4350, 3855, 255);
    elapsedLabel_ = label(this, "Label7", QString(), 5280, 4320, 615, 255, 11.25, right);
    timeSlashLabel_ = label(this, "Label8", QStringLiteral("/"), 6060, 4320, 135, 255, 11.25);
    totalTimeLabel_ = label(this, "Label2", QString(), 6240, 4320, 615, 255, 11.25, right);

    fileNameHeading_ = label(this, "Label4", QStringLiteral("ファイル名"), 120, 4620, 1215, 255, 11.25, centred);
    background(fileNameHeading_, grey);
    fileNameLabel_ = label(this, "Label3", QString(), 1320, 4620, 5535, 255, 12);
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
