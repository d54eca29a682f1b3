#pragma once

#include <vector>

namespace pelorbank::ui::render
{
    // How a canvas's pixels get there: the plain drawing alone, or the fast
    // routes with 128-bit or 256-bit lanes. Every form gives the same pixels.
    enum class Form
    {
        plain,
        lanes128,
        lanes256
    };

    // The widest form this build and processor offer: what a canvas draws with.
    Form widestForm() noexcept;

    // Every form this build and processor can draw with, plain first.
    std::vector<Form> availableForms();

    // The form of the drawing on this thread now; the widest unless a
    // UseForm says otherwise.
    Form currentForm() noexcept;

    // Draws on this thread in a form for as long as it lives (a canvas's
    // paint, or a test comparing forms).
    class UseForm
    {
    public:
        explicit UseForm (Form form) noexcept;
        ~UseForm();
        UseForm (const UseForm&) = delete;
        UseForm& operator= (const UseForm&) = delete;

    private:
        Form previous;
    };

    // The fast routes, lanes or not.
    inline bool fastRoutes() noexcept { return currentForm() != Form::plain; }

    // The routes with 256-bit lanes.
    inline bool wideLanes() noexcept { return currentForm() == Form::lanes256; }

    const char* nameOf (Form form) noexcept;
}
