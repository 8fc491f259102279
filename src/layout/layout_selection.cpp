/*
 * Moves the layout window's boxes to and from an OutputSettings record. The load fills the title
 * boxes or the company box depending on the layout, LabelTitlesFromRecord reuses that load, and
 * the save picks its boxes by the selected choice.
 */
#include "layout/layout_selection.h"

LayoutSelectionForm LayoutFormFromRecord(const OutputSettings& record) {
    LayoutSelectionForm form;
    // Under the slip layout TITLE1 goes to the company box and both title boxes stay empty, so
    // LabelTitlesFromRecord gives two empty titles.
    if (record.slipLayout()) {
        form.text3 = record.title1;
        form.label3 = SlipLayoutName;
    } else {
        form.text1 = record.title1;
        form.text2 = record.title2;
        form.label3 = StandardLabelName;
    }
    form.text5 = record.yoshi;
    form.text6 = record.printer;
    return form;
}

LabelTitles LabelTitlesFromRecord(const OutputSettings& record) {
    const LayoutSelectionForm form = LayoutFormFromRecord(record);
    return {form.text1, form.text2};
}

void FillEmptyLayoutBoxes(LayoutSelectionForm& form) {
    for (QString* box : {&form.text1, &form.text2, &form.text3, &form.text5}) {
        if (box->isEmpty())
            *box = QStringLiteral("_");
    }
}

std::optional<OutputSettings> LayoutSelectionRecord(const LayoutSelectionForm& form) {
    switch (form.choice) {
    case LayoutSelectionForm::StandardLabel:
        return OutputSettings{form.text1, form.text2, form.text5, form.text6};
    case LayoutSelectionForm::CustomisedSlip:
        // text4 reaches a record only through the slip choice.
        return OutputSettings{form.text3, form.text4, form.text5, form.text6};
    case LayoutSelectionForm::None:
        break;
    }
    return std::nullopt;
}
