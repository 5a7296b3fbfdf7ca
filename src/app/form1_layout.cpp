// The main window's controls, each at its designed place and size. Nothing is laid out
// again on resize: the controls keep these positions whatever the window's size.
#include <QPalette>

#include "widgets/caption_fit.h"
#include "widgets/fonts.h"
#include "app/form1.h"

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

    Label1 = label(this, "Label1", QStringLiteral("リストＢＯＸ"), 120, 90, 1215, 255, 12);
    Label6 = label(this, "Label6", QString(), 1560, 120, 975, 255, 0);
    Label6->setVisible(false);
    Label5 = label(this, "Label5", QStringLiteral("件"), 3240, 120, 1335, 255, 12, right);
    Command1 = place(new QPushButton(QStringLiteral("追 加"), this), "Command1", 4800, 60, 975, 375);
    Command2 = place(new QPushButton(QStringLiteral("削 除"), this), "Command2", 5880, 60, 975, 375);

    MSFlexGrid1 = place(new FolderGrid(this), "MSFlexGrid1", 120, 480, 6735, 3255);
    MSFlexGrid1->setFont(layoutFont(9));

    Command5 = place(new PictureButton(Face::Previous, this), "Command5", 120, 3840, 615, 375);
    Command3 = place(new PictureButton(Face::Play, this), "Command3", 840, 3840, 615, 375);
    Command4 = place(new PictureButton(Face::Next, this), "Command4", 1560, 3840, 615, 375);
    Command7 = place(new PictureButton(Face::Pause, this), "Command7", 2280, 3840, 615, 375);
    Command6 = place(new PictureButton(Face::Stop, this), "Command6", 3000, 3840, 615, 375);
    // The buttons show pictures only: screen readers and the mouse pointer get their words.
    const std::pair<PictureButton*, QString> spoken[] = {{Command5, QStringLiteral("前の曲")},
                                                         {Command3, QStringLiteral("再生")},
                                                         {Command4, QStringLiteral("次の曲")},
                                                         {Command7, QStringLiteral("一時停止")},
                                                         {Command6, QStringLiteral("停止")}};
    for (const auto& [button, words] : spoken) {
        button->setAccessibleName(words);
        button->setToolTip(words);
    }
    Check1 = place(new QCheckBox(QStringLiteral("シャッフル"), this), "Check1", 4560, 3900, 1215, 255);
    Check2 = place(new QCheckBox(QStringLiteral("繰り返し"), this), "Check2", 5880, 3900, 975, 255);

    Label9 = label(this, "Label9", QStringLiteral("曲時間情報"), 120, 4320, 1215, 255, 11.25, centred);
    background(Label9, grey);
    Slider1 = place(new SeekSlider(this), "Slider1", 1320, 4350, 3855, 255);
    Label7 = label(this, "Label7", QString(), 5280, 4320, 615, 255, 11.25, right);
    Label8 = label(this, "Label8", QStringLiteral("/"), 6060, 4320, 135, 255, 11.25);
    Label2 = label(this, "Label2", QString(), 6240, 4320, 615, 255, 11.25, right);

    Label4 = label(this, "Label4", QStringLiteral("ファイル名"), 120, 4620, 1215, 255, 11.25, centred);
    background(Label4, grey);
    Label3 = label(this, "Label3", QString(), 1320, 4620, 5535, 255, 12);
    background(Label3, QColor(192, 255, 192));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);

    for (QPushButton* b : {Command1, Command2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Where the style's indicator or frame leaves a caption too little room, its box's font
    // is made smaller; each pair reads alike.
    fitCaptions({Command1, Command2});
    fitCaptions({Check1, Check2});
    // The time band's texts, as wide as they can get.
    fitLabels({Label7, Label2}, everyTimeText());
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9})
        l->setFocusPolicy(Qt::NoFocus);

    QWidget* order[] = {MSFlexGrid1, Command1, Command2, Command3, Check1, Check2,
                        Command4, Command5, Command6, Command7, Slider1};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}
