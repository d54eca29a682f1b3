#include "processor/PelorbankAudioProcessor.h"
#include "processor/StateTree.h"


// Against the folders' order (layers.txt): the processor makes its editor
// in createEditor.
#include "ui/PelorbankAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace pelorbank::processor
{
namespace
{
// Largest number of samples handed to the engine and meters at once; every
// per-chunk buffer is sized for it at preparation.
constexpr int maxChunkSamples = 4096;

// A bypass switch fades to the aligned dry signal over 10 ms.
constexpr double bypassFadeSeconds = 0.01;

// Tail reported while nothing is prepared: before the first preparation,
// and after one at a rate the processor does not play at or that failed.
constexpr double initialTailSeconds = 0.03;

// Quality-watch period.
constexpr int qualityWatchIntervalMs = 100;

// Fixed, so that a render dithers the same way every time.
constexpr std::uint64_t ditherSeed = 5270626;

// Smallest ceiling offset while dither is on, dB.
constexpr double minCeilingOffsetDb = 0.01;

// A parameter as its row describes it.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterRow& row)
{
    const juce::ParameterID id { row.identifier, 1 };
    switch (row.kind)
    {
        case ParamKind::number:
            return std::make_unique<juce::AudioParameterFloat> (id, row.name,
                                                                juce::NormalisableRange<float> (row.lowest, row.highest, row.step, row.skew),
                                                                row.defaultValue,
                                                                juce::AudioParameterFloatAttributes().withLabel (row.unit));
        case ParamKind::choice:
        {
            juce::StringArray choices;
            for (int i = 0; i <= static_cast<int> (row.highest); ++i)
                choices.add (row.choiceName (i));
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, choices, static_cast<int> (row.defaultValue));
        }
        case ParamKind::toggle:
            break;
    }
    return std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f);
}

int roundedPowerOfTwoAbove (int value)
{
    int size = 1;
    while (size <= value)
        size <<= 1;
    return size;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout PelorbankAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : parameterRows)
        layout.add (makeParameter (row));
    return layout;
}

PelorbankAudioProcessor::PelorbankAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, state_tree::parametersType, createParameterLayout())
{
    for (const auto& row : parameterRows)
        rawValues[static_cast<size_t> (row.param)] = parameters.getRawParameterValue (row.identifier);

    // Only the loudness of the input is read (Unity, learn), never its true
    // peak: those detectors would cost as much as the loudness itself.
    inputMeter->setTruePeakMeasured (false);
    learnInputMeter->setTruePeakMeasured (false);

    gestureHolds.assign (static_cast<size_t> (getParameters().size()), 0);
    qualityWatch.startTimer (qualityWatchIntervalMs);
}

PelorbankAudioProcessor::~PelorbankAudioProcessor()
{
    qualityWatch.stopTimer();
    stopTimer();
}

//==============================================================================
float PelorbankAudioProcessor::finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

float PelorbankAudioProcessor::readNumber (Param p) const noexcept
{
    return finiteOr (raw (p)->load (std::memory_order_relaxed), parameterRow (p).defaultValue);
}

int PelorbankAudioProcessor::readChoice (Param p) const noexcept
{
    const float value = raw (p)->load (std::memory_order_relaxed);
    if (! std::isfinite (value))
        return static_cast<int> (parameterRow (p).defaultValue);
    // Halves round away from zero, then the index is kept in range.
    return juce::jlimit (0, numChoicesOf (p) - 1, static_cast<int> (std::round (juce::jlimit (-1.0e6f, 1.0e6f, value))));
}

bool PelorbankAudioProcessor::readSwitch (Param p, std::memory_order order) const noexcept
{
    const float value = raw (p)->load (order);
    return std::isfinite (value) ? value > 0.5f : parameterRow (p).defaultValue > 0.5f;
}

PelorbankAudioProcessor::SettingsSnapshot PelorbankAudioProcessor::snapshotSettings() const noexcept
{
    SettingsSnapshot s;
    s.style = readChoice (Param::style);
    s.drive = readNumber (Param::drive);
    s.ceiling = readNumber (Param::ceiling);
    s.release = readNumber (Param::release);
    s.attack = readNumber (Param::attack);
    s.punch = readNumber (Param::punch);
    s.curve = readSwitch (Param::curve); // "Converter"
    s.link = readNumber (Param::link);
    s.contain = readSwitch (Param::contain);
    s.liveQuality = appliedLive.load();
    s.codecMarginAuto = readSwitch (Param::codecMarginAuto);
    return s;
}

//==============================================================================
bool PelorbankAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == stereo && out == stereo) || (in == mono && out == stereo);
}

juce::AudioProcessorParameter* PelorbankAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (idOf (Param::bypass));
}

juce::AudioProcessorEditor* PelorbankAudioProcessor::createEditor()
{
    return new pelorbank::ui::PelorbankAudioProcessorEditor (*this);
}

//==============================================================================
void PelorbankAudioProcessor::beginSuspend()
{
    const juce::ScopedLock sl (getCallbackLock());
    if (suspendDepth++ == 0)
        suspendProcessing (true);
}

void PelorbankAudioProcessor::endSuspend()
{
    const juce::ScopedLock sl (getCallbackLock());
    if (--suspendDepth == 0)
        suspendProcessing (false);
}

// Suspends processing for a scope; the suspension ends however the scope is left.
class PelorbankAudioProcessor::ScopedSuspension
{
public:
    explicit ScopedSuspension (PelorbankAudioProcessor& p) : owner (p) { owner.beginSuspend(); }
    ~ScopedSuspension() { owner.endSuspend(); }
    ScopedSuspension (const ScopedSuspension&) = delete;
    ScopedSuspension& operator= (const ScopedSuspension&) = delete;

private:
    PelorbankAudioProcessor& owner;
};

void PelorbankAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const ScopedSuspension suspension (*this);

    const juce::ScopedLock sl (dspLock);
    prepareOrFallSilent (newSampleRate, maximumExpectedSamplesPerBlock);
}

void PelorbankAudioProcessor::prepareOrFallSilent (double newSampleRate, int maximumBlockSize) noexcept
{
    // An exception would reach the host through its wrapper and end it; a
    // preparation that runs out of memory leaves the processor silent until
    // the host prepares it again.
    try
    {
        prepareEngine (newSampleRate, maximumBlockSize);
    }
    catch (...)
    {
        fallSilent();
    }
}

void PelorbankAudioProcessor::fallSilent() noexcept
{
    prepared = false;
    tailSeconds = initialTailSeconds;

    // Silence has no delay for the host to make up for. Telling it is not
    // worth an exception out of a preparation that has already failed.
    try
    {
        if (getLatencySamples() != 0)
            setLatencySamples (0);
    }
    catch (...)
    {
    }
}

void PelorbankAudioProcessor::prepareEngine (double newSampleRate, int maximumBlockSize)
{
    // Processing is suspended. Until every buffer is sized again, and for
    // good if this preparation fails half-way, blocks play silence.
    prepared = false;

    // Used in chunks only, so the host's announced block, however large,
    // does not size them.
    scratchRight.assign (static_cast<size_t> (maxChunkSamples), 0.0f);
    inputDriveGains.assign (static_cast<size_t> (maxChunkSamples), 1.0f);
    outputDriveGains.assign (static_cast<size_t> (maxChunkSamples), 1.0f);
    preparedSampleRate = newSampleRate;
    preparedBlockSize = juce::jmax (0, maximumBlockSize);
    appliedLive = readSwitch (Param::quality, std::memory_order_acquire); // "Live"

    // Outside the rates it plays at, the meters would stay inert and the
    // tail grow without bound (256 s at 1 Hz): the processor stays silent.
    if (! isPlayableRate (newSampleRate))
    {
        fallSilent();
        return;
    }

    EngineSettings settings;
    engine->prepare (newSampleRate, buildEngineSettings (settings, snapshotSettings()));

    prepareMetering (newSampleRate);

    engineLatency = engine->latencySamples();
    sampleRate = newSampleRate;

    const int drySize = roundedPowerOfTwoAbove (engineLatency + maxChunkSamples);
    dryLeft.assign (static_cast<size_t> (drySize), 0.0f);
    dryRight.assign (static_cast<size_t> (drySize), 0.0f);
    dryMask = drySize - 1;
    dryWritePos = 0;

    inputMeter->prepare (newSampleRate);
    unityStateDb = 0.0;
    unitySeeded = false;

    learnInputMeter->prepare (newSampleRate);
    learnOutputMeter->prepare (newSampleRate);
    restartLearnWindow();

    ditherLeftInts.assign (static_cast<size_t> (maxChunkSamples), 0);
    ditherRightInts.assign (static_cast<size_t> (maxChunkSamples), 0);

    monoOutput = getMainBusNumOutputChannels() == 1;
    zeroBuffer.assign (static_cast<size_t> (maxChunkSamples), 0.0f);

    bypassStep = static_cast<float> (1.0 / std::max (newSampleRate * bypassFadeSeconds, 1.0));

    resetProcessingState();

    tailSeconds = static_cast<double> (engineLatency) / newSampleRate;
    prepared = true;

    if (engineLatency != getLatencySamples())
        setLatencySamples (engineLatency);
}

void PelorbankAudioProcessor::resetProcessingState() noexcept
{
    EngineSettings settings;
    engine->setSettings (buildEngineSettings (settings, snapshotSettings()));
    engine->reset();

    resetMeterFrames();

    std::fill (dryLeft.begin(), dryLeft.end(), 0.0f);
    std::fill (dryRight.begin(), dryRight.end(), 0.0f);
    dryWritePos = 0;

    unityStateDb = 0.0;
    unitySeeded = false;
    ditherSamplePos = 0;
    ditherBits = -1; // the next block configures the dither afresh

    // The crossfade starts settled.
    bypassMix = bypassTarget = readSwitch (Param::bypass) ? 1.0f : 0.0f;
}

void PelorbankAudioProcessor::reset()
{
    // Never waits. A host that resets from another thread while a block is
    // being processed holds off the reset rather than racing the audio road.
    const juce::ScopedTryLock callback (getCallbackLock());
    if (! callback.isLocked())
        return;

    const juce::ScopedTryLock sl (dspLock);
    if (sl.isLocked() && prepared.load())
        resetProcessingState();
}

void PelorbankAudioProcessor::releaseResources()
{
    const juce::ScopedLock sl (dspLock);
}

void PelorbankAudioProcessor::reprepare()
{
    if (! prepared.load())
        return;

    const ScopedSuspension suspension (*this);

    const juce::ScopedLock sl (dspLock);
    if (preparedSampleRate > 0.0)
        prepareOrFallSilent (preparedSampleRate, preparedBlockSize);
}

void PelorbankAudioProcessor::QualityWatch::timerCallback()
{
    if (owner.prepared.load() && owner.appliedLive.load() != owner.readSwitch (Param::quality, std::memory_order_acquire) && ! owner.isNonRealtime())
        owner.reprepare();
}

//==============================================================================
void PelorbankAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void PelorbankAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Nothing is sized before a successful preparation: play silence.
    if (! prepared.load (std::memory_order_acquire))
    {
        buffer.clear();
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }

    if (getMainBusNumInputChannels() == 1 && numChannels > 1 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    updateDitherConfiguration();

    SettingsSnapshot snapshot = snapshotSettings();
    snapshot.ceiling -= static_cast<float> (ceilingOffsetDb);
    EngineSettings settings;
    buildEngineSettings (settings, snapshot);
    engine->setSettings (settings);

    int listen = readChoice (Param::listen);
    if (isNonRealtime() || listen == listenCodec)
        listen = listenNormal;
    activeListenMode.store (listen, std::memory_order_relaxed);

    bypassTarget = (hostBypassed || readSwitch (Param::bypass)) ? 1.0f : 0.0f;

    // The dither clips at the ceiling the user set; the engine limits below it.
    if (ditherBits > 0)
        dither.setCeiling (std::pow (10.0, (engine->effectiveCeilingDb() + ceilingOffsetDb) / 20.0));

    if (numChannels > 0)
    {
        float* left = buffer.getWritePointer (0);
        float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

        for (int offset = 0; offset < numSamples; offset += maxChunkSamples)
        {
            const int n = juce::jmin (maxChunkSamples, numSamples - offset);
            float* chunkRight = right != nullptr ? right + offset : scratchRight.data();

            if (right == nullptr)
                std::copy (left + offset, left + offset + n, scratchRight.data());

            processChunk (left + offset, chunkRight, n, listen);
        }
    }

    // A host may hand over more channels than the layout has; they leave silent.
    for (int ch = getMainBusNumOutputChannels(); ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    effectiveCeilingDb.store (static_cast<float> (engine->effectiveCeilingDb()), std::memory_order_relaxed);
    codecMarginDb.store (static_cast<float> (engine->codecMarginDb()), std::memory_order_relaxed);
    hostBypassedPublished.store (hostBypassed, std::memory_order_relaxed);

    superviseTruePeakHold (snapshot.codecMarginAuto);
}

void PelorbankAudioProcessor::updateDitherConfiguration() noexcept
{
    const auto& choice = ditherRow (readChoice (Param::dither));
    const int bits = choice.bits;
    const bool shaping = readSwitch (Param::noiseShaping);

    if (bits != ditherBits || shaping != ditherShaping)
    {
        dither.configure (sampleRate, choice.quantizerMode, bits > 0 ? 1 : 0, (bits == 16 && shaping) ? 1 : 0, ditherSeed);
        ditherBits = bits;
        ditherShaping = shaping;
        ditherHeadroom = bits > 0 ? dither.headroomFraction() : 0.0;
    }

    // The engine limits twice the dither's worst-case amplitude below the
    // ceiling, so that dithered output stays under it; at least 0.01 dB.
    ceilingOffsetDb = 0.0;
    if (bits > 0)
    {
        const double c = std::pow (10.0, engine->effectiveCeilingDb() / 20.0);
        const double x = std::max (c - 2.0 * ditherHeadroom, 1.0e-9);
        ceilingOffsetDb = std::max (std::ceil (100.0 * 20.0 * std::log10 (c / x)) / 100.0, minCeilingOffsetDb);
    }
}

void PelorbankAudioProcessor::ditherChunk (float* left, float* right, int numSamples) noexcept
{
    if (ditherBits > 0)
    {
        const float* const inputs[2] = { left, right };
        std::int32_t* const outputs[2] = { ditherLeftInts.data(), ditherRightInts.data() };
        dither.process (inputs, outputs, 2, numSamples, static_cast<std::uint64_t> (ditherSamplePos));
        dither.toFloat (ditherLeftInts.data(), left, numSamples);
        dither.toFloat (ditherRightInts.data(), right, numSamples);
    }

    // The noise follows the running sample count, dithered or not.
    ditherSamplePos += numSamples;
}

void PelorbankAudioProcessor::processChunk (float* left, float* right, int numSamples, int listen) noexcept
{
    // The clock is read only while the bench attaches a cost record.
    RoadCosts* const costs = roadCosts;
    RoadCosts::Clock::time_point lap {};
    if (costs != nullptr)
        lap = RoadCosts::Clock::now();

    const int chunkStart = dryWritePos;
    for (int i = 0; i < numSamples; ++i)
    {
        const int pos = (chunkStart + i) & dryMask;
        dryLeft[static_cast<size_t> (pos)] = left[i];
        dryRight[static_cast<size_t> (pos)] = right[i];
    }
    dryWritePos = (chunkStart + numSamples) & dryMask;
    RoadCosts::account (costs, RoadCosts::dryAndListening, lap);

    const float* meterRight = monoOutput ? zeroBuffer.data() : right;

    // The input meter hears the dry signal aligned with the limiter's output,
    // so that Unity compares the same stretch of programme on both sides and
    // holds its gain while the programme fades into silence.
    {
        const int alignedStart = (chunkStart - engineLatency) & dryMask;
        const int firstPart = juce::jmin (numSamples, dryMask + 1 - alignedStart);
        const float* zeros = zeroBuffer.data();
        inputMeter->process (dryLeft.data() + alignedStart, monoOutput ? zeros : dryRight.data() + alignedStart, firstPart);
        if (firstPart < numSamples)
            inputMeter->process (dryLeft.data(), monoOutput ? zeros : dryRight.data(), numSamples - firstPart);
    }

    // Read once, so that a window never sees only half of a chunk.
    const bool learning = learnActive.load (std::memory_order_acquire);
    learnBeforeEngine (left, meterRight, numSamples, learning);
    RoadCosts::account (costs, RoadCosts::meters, lap);

    limitAndMeter (left, right, numSamples, chunkStart, lap);

    learnAfterEngine (left, monoOutput ? zeroBuffer.data() : right, numSamples, learning);
    RoadCosts::account (costs, RoadCosts::meters, lap);

    ditherChunk (left, right, numSamples);
    RoadCosts::account (costs, RoadCosts::dither, lap);

    if (listen == 1)
    {
        applyUnity (left, right, numSamples);
    }
    else
    {
        unitySeeded = false;
        if (listen == 2)
            applyDelta (left, right, numSamples, chunkStart);
    }

    applyBypassCrossfade (left, right, numSamples, chunkStart);
    RoadCosts::account (costs, RoadCosts::dryAndListening, lap);
}

} // namespace pelorbank::processor

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new pelorbank::processor::PelorbankAudioProcessor();
}
