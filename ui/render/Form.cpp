/*
 * Holds each thread's drawing form, starting at the widest form this build and processor offer;
 * UseForm overwrites it for its lifetime and puts back the form it found, so nested UseForm scopes
 * unwind in reverse order.
 */
#include "ui/render/Form.h"

namespace pelorbank::ui::render
{
    namespace
    {
        Form& threadForm() noexcept
        {
            // Initialised on each thread's first call, so a thread that never sets a form draws
            // with the widest.
            thread_local Form form = widestForm();
            return form;
        }
    }

    Form widestForm() noexcept
    {
       #if PELORBANK_PLAIN_DRAWING
        return Form::plain;
       #elif defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
        static const Form widest = __builtin_cpu_supports ("avx2") ? Form::lanes256 : Form::lanes128;
        return widest;
       #else
        return Form::lanes128; // the fast routes, their lane kernels left out
       #endif
    }

    std::vector<Form> availableForms()
    {
        std::vector<Form> forms { Form::plain };
        // Relies on the enumerators' order, plain below lanes128 below lanes256.
        for (const auto form : { Form::lanes128, Form::lanes256 })
            if (form <= widestForm())
                forms.push_back (form);
        return forms;
    }

    Form currentForm() noexcept { return threadForm(); }

    UseForm::UseForm (Form form) noexcept : previous (threadForm()) { threadForm() = form; }
    UseForm::~UseForm() { threadForm() = previous; }

    const char* nameOf (Form form) noexcept
    {
        switch (form)
        {
            case Form::plain:    return "plain";
            case Form::lanes128: return "lanes128";
            case Form::lanes256: return "lanes256";
        }
        return "?";
    }
}
