#include "common/ReferenceTruePeak.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

struct RenderResult
{
    int exitCode = -1;
    juce::String output;
};

RenderResult render (const juce::StringArray& args)
{
    juce::StringArray command { PELORBANK_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess process;
    RenderResult result;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file, unsigned* bitsOut = nullptr, bool* floatOut = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    if (bitsOut != nullptr)
        *bitsOut = reader->bitsPerSample;
    if (floatOut != nullptr)
        *floatOut = reader->usesFloatingPointData;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

juce::String field (const juce::String& output, const juce::String& name)
{
    return output.fromLastOccurrenceOf (name + "=", false, false).upToFirstOccurrenceOf (" ", false, false).trim();
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory = juce::File::createTempFile ("pelorbank-render");
        directory.createDirectory();
        input = directory.getChildFile ("in.wav");
        output = directory.getChildFile ("out.wav");
    }
    void TearDown() override { directory.deleteRecursively(); }

    juce::File directory, input, output;
};
} // namespace

TEST_F (RenderTool, LimitsAlignsAndReportsTheProcessorsReadings)
{
    // Three seconds of programme well over the ceiling once driven.
    juce::AudioBuffer<float> programme (2, (int) rate * 3);
    juce::Random random (5);
    for (int i = 0; i < programme.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double kick = 0.8 * std::exp (-std::fmod (t, 0.5) * 25.0) * std::sin (2.0 * pi * 60.0 * std::fmod (t, 0.5));
        programme.setSample (0, i, (float) (0.3 * std::sin (2.0 * pi * 220.0 * t) + 0.1 * random.nextFloat() + kick));
        programme.setSample (1, i, (float) (0.3 * std::sin (2.0 * pi * 330.0 * t) + 0.1 * random.nextFloat() + kick));
    }
    writeWav (input, programme, 24);

    const auto result = render ({ input.getFullPathName(), output.getFullPathName(), "drive=9", "ceiling=-1.5", "style=2" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto lastLine = juce::StringArray::fromLines (result.output.trim()).strings.getLast();
    EXPECT_TRUE (lastLine.startsWith ("latency_samples=")) << lastLine;
    EXPECT_EQ (field (lastLine, "latency_samples").getIntValue(), 1237);
    EXPECT_GT (field (lastLine, "x_realtime").getDoubleValue(), 0.0);

    unsigned bits = 0;
    bool isFloat = false;
    const auto limited = readWav (output, &bits, &isFloat);
    EXPECT_EQ (bits, 32u);
    EXPECT_TRUE (isFloat);
    ASSERT_EQ (limited.getNumSamples(), programme.getNumSamples());

    // Checked against independent meters: the true peak stays under the
    // ceiling and the reported loudness is what libebur128 measures.
    std::vector<float> left (limited.getReadPointer (0), limited.getReadPointer (0) + limited.getNumSamples());
    std::vector<float> right (limited.getReadPointer (1), limited.getReadPointer (1) + limited.getNumSamples());
    const double truePeak = std::max (testing_support::referenceTruePeakDb (left), testing_support::referenceTruePeakDb (right));
    EXPECT_LE (truePeak, -1.5 + 0.1);
    EXPECT_NEAR (field (lastLine, "true_peak_dbtp").getDoubleValue(), truePeak, 0.2);

    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved;
    for (int i = 0; i < limited.getNumSamples(); ++i)
        interleaved.push_back (left[(size_t) i]), interleaved.push_back (right[(size_t) i]);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) limited.getNumSamples());
    double integrated = 0.0;
    ebur128_loudness_global (state, &integrated);
    ebur128_destroy (&state);
    // The processor's meter runs on its output stream, latency included, so
    // its 400 ms blocks sit 1237 samples off the file's; on three seconds of
    // punchy programme that moves the reading by about a tenth of a LU.
    EXPECT_NEAR (field (lastLine, "integrated_lufs").getDoubleValue(), integrated, 0.2);
}

TEST_F (RenderTool, OutputLinesUpWithTheInput)
{
    // A quiet tone passes the limiter untouched, so after the latency is
    // removed the output matches the input sample for sample.
    juce::AudioBuffer<float> tone (1, (int) rate);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) (0.1 * std::sin (2.0 * pi * 997.0 * i / rate)));
    writeWav (input, tone, 32);

    for (const char* quality : { "quality=0", "quality=1" })
    {
        const auto result = render ({ input.getFullPathName(), output.getFullPathName(), quality, "--block", "333" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto out = readWav (output);
        ASSERT_EQ (out.getNumChannels(), 1);
        ASSERT_EQ (out.getNumSamples(), tone.getNumSamples());
        float largestDifference = 0.0f;
        for (int i = 2000; i < tone.getNumSamples() - 2000; ++i)
            largestDifference = std::max (largestDifference, std::abs (out.getSample (0, i) - tone.getSample (0, i)));
        EXPECT_LT (largestDifference, 1.0e-3f) << quality;
    }
}

TEST_F (RenderTool, RefusesBadArgumentsAndUnreadableFilesWithAMessage)
{
    juce::AudioBuffer<float> tone (2, 4800);
    tone.clear();
    writeWav (input, tone, 16);
    const auto notAudio = directory.getChildFile ("notes.txt");
    notAudio.replaceWithText ("not audio");

    const auto in = input.getFullPathName();
    const auto out = output.getFullPathName();
    const juce::StringArray cases[] = {
        {},
        { in },
        { directory.getChildFile ("missing.wav").getFullPathName(), out },
        { notAudio.getFullPathName(), out },
        { in, out, "drive=31" },
        { in, out, "drive=abc" },
        { in, out, "nonsense=1" },
        { in, out, "--block", "0" },
        { in, out, "--frobnicate" },
        { in, directory.getChildFile ("no/such/folder/out.wav").getFullPathName() },
    };
    for (const auto& args : cases)
    {
        const auto result = render (args);
        EXPECT_NE (result.exitCode, 0) << args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains ("pelorbank-render")) << args.joinIntoString (" ");
    }
}
