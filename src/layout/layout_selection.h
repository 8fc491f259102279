#pragma once

#include "settings/records.h"

#include <QString>
#include <optional>

// The boxes of the layout selection window as values, so the load and save rules work without a window.
struct LayoutSelectionForm {
    enum Choice { None = -1, StandardLabel = 0, CustomisedSlip = 3 };
    QString text1;  // title line 1
    QString text2;  // title line 2
    QString text3;  // company name of the slip layout
    QString text4;  // what the slip choice stores as TITLE2 (never filled by the load)
    QString text5;  // YOSHI, carried through
    QString text6;  // PRINTER, carried through
    QString label3; // the layout in force
    Choice choice = None;
};

inline const QString StandardLabelName = QStringLiteral("標準ﾀｲﾌﾟ");
inline const QString SlipLayoutName = QStringLiteral("C5255 家具統一伝票");

LayoutSelectionForm LayoutFormFromRecord(const OutputSettings& record);

// The two title lines a label carries, as the window's load puts them into its title boxes: TITLE1 and
// TITLE2 under the standard label type, both empty under the slip layout.
struct LabelTitles {
    QString title1;
    QString title2;
};
LabelTitles LabelTitlesFromRecord(const OutputSettings& record);
// Empty title, company name and paper boxes are never saved empty: they become "_".
void FillEmptyLayoutBoxes(LayoutSelectionForm& form);
// The record the save writes, or nothing when no choice is selected.
std::optional<OutputSettings> LayoutSelectionRecord(const LayoutSelectionForm& form);
