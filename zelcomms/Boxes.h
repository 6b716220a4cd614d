// The window's text boxes as the line, transfer and call code see them: a text
// that can be set, read, appended to and repainted at once. The window binds
// its Qt boxes to this; tests use RecordingBox. An absent box is a null pointer.
#pragma once

#include <string>
#include <vector>

namespace Boxes {

class TextBox {
public:
    virtual ~TextBox() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
    // Repaints the box now, without waiting for the window's next event pass.
    virtual void Refresh() = 0;

    // The text becomes the old text followed by `more`.
    void Append(const std::string& more) { SetText(Text() + more); }
};

// A box without a window: keeps its text and remembers every text it was
// given and how often it was repainted.
class RecordingBox : public TextBox {
public:
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override
    {
        text_ = text;
        history_.push_back(text);
    }
    void Refresh() override { ++refreshes_; }

    const std::vector<std::string>& History() const { return history_; }
    int Refreshes() const { return refreshes_; }

private:
    std::string text_;
    std::vector<std::string> history_;
    int refreshes_ = 0;
};

}  // namespace Boxes
