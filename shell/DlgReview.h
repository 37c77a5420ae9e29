#pragma once

#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

// The prompt that asks, a few days after the first start and then every two
// weeks or so, for a review or a feature wish on the product's site.
class TFormReview : public QDialog {
    Q_OBJECT
public:
    explicit TFormReview(QWidget* Owner);

    // Both buttons open the support page and close the prompt with OK.
    void ButtonReviewClick();

    QLabel* ImageReview;
    QLabel* LabelTitle;
    QLabel* LabelSubTitle;
    QPushButton* ButtonReview1;
    QPushButton* ButtonReview2;
    QCheckBox* CheckBoxNoShow;
    QPushButton* ButtonCancel;
};

// Runs the review schedule at Now and shows the prompt when it is due
// (owned by the active window); true when it was shown.
bool ShowReviewPrompt(const QDateTime& Now = QDateTime::currentDateTime());
