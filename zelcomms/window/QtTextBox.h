// A text box of the window as the line and call code see it (Boxes::TextBox),
// bound to a Qt edit. The box keeps the text exactly as the program gave it,
// one character per byte, and shows it in the edit; the multi-line detail box
// shows CR LF (or a CR or LF alone) as a line break.
#pragma once

#include "Boxes.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <string>

namespace frmZELComms {

class QtTextBox final : public Boxes::TextBox {
public:
    explicit QtTextBox(QLineEdit* edit);
    explicit QtTextBox(QPlainTextEdit* edit);

    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override;
    void Refresh() override;

    // Runs before a new text is shown, with the text shown until now (the
    // command box prints its steps from here).
    std::function<void(const std::string& shown, const std::string& next)> beforeChange;
    // The box's change event: runs after the new text is shown.
    std::function<void()> onChange;

private:
    QWidget* widget_;
    std::function<void(const std::string&)> show_;
    std::string text_;
};

// Bytes as the edit shows them: each byte one character (Latin-1).
QString DisplayText(const std::string& bytes);
// The same with CR LF, and a CR or LF alone, as one line break.
QString DisplayLines(const std::string& bytes);

}  // namespace frmZELComms
