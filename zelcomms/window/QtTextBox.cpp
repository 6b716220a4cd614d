// The window's text boxes over Qt edits.
#include "QtTextBox.h"

namespace frmZELComms {

QString DisplayText(const std::string& bytes)
{
    // Latin-1 maps each byte 0 to 255 to the code point of the same value, so every byte shows as
    // one character.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString DisplayLines(const std::string& bytes)
{
    std::string lines;
    lines.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // For example, "a\r\nb\rc" becomes "a\nb\nc": CR LF counts as one break and a lone CR as
        // another. A lone LF is copied as it is.
        if (bytes[i] == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            lines += '\n';
        } else {
            lines += bytes[i];
        }
    }
    return DisplayText(lines);
}

QtTextBox::QtTextBox(QLineEdit* edit)
    : widget_(edit), show_([edit](const std::string& text) { edit->setText(DisplayText(text)); })
{
}

QtTextBox::QtTextBox(QPlainTextEdit* edit)
    : widget_(edit), show_([edit](const std::string& text) { edit->setPlainText(DisplayLines(text)); })
{
}

void QtTextBox::SetText(const std::string& text)
{
    // beforeChange runs even when the text is unchanged, with the old and the new text.
    if (beforeChange)
        beforeChange(text_, text);
    const bool changed = text != text_;
    text_ = text;
    // Setting the same text again neither redraws the edit nor fires onChange.
    if (!changed)
        return;
    show_(text_);
    if (onChange)
        onChange();
}

// repaint draws at once rather than waiting for the next event processing.
void QtTextBox::Refresh() { widget_->repaint(); }

}  // namespace frmZELComms
