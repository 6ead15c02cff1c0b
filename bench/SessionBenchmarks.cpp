// A session of many instances, as a DAW holds one: the built VST3 loaded N times through JUCE's
// hosting beside two peers loaded the same way through JUCE's LV2 hosting (LSP's Parametric
// Equalizer x16 and x42's fil4, Debian's lsp-plugins-lv2 and x42-plugins). Each session is measured
// in a process of its own (this program, started again for it), so that no session inherits the
// memory another one freed. Per session: resident memory of loading the plug-in and making its
// first instance, then per further instance; threads the process has more than before anything was
// loaded (as Linux reports them for the process itself); create + prepare time per instance;
// memory kept after destroying and re-creating an instance 100 times. And CPU per stereo frame on
// silence and on noise. The closing table gives each figure beside the peers' from the same run.

#include "processor/SessionMap.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 256;

struct Peer
{
    const char* name;
    const char* lv2Uri; // null: our VST3 bundle
};

const Peer peers[] = {
    { "Orvane Tessel", nullptr },
    { "LSP Para EQ x16", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo" },
    { "x42 fil4", "http://gareus.org/oss/lv2/fil4#stereo" },
};

// What the process holds, as Linux reports it for the process itself.
struct ProcessUse
{
    double residentMiB = 0;
    int threads = 0;

    static ProcessUse now()
    {
        ProcessUse use;
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key)
        {
            if (key == "VmRSS:")
            {
                double kib = 0;
                status >> kib;
                use.residentMiB = kib / 1024.0;
            }
            else if (key == "Threads:")
                status >> use.threads;
            std::getline(status, key);
        }
        return use;
    }
};

class Host
{
public:
    Host()
    {
        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::LV2PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat(0)->findAllTypesForFile(found, ORVANE_VST3_BUNDLE);
        auto& lv2 = *formats.getFormat(1);
        lv2.searchPathsForPlugins(juce::FileSearchPath("/usr/lib/lv2"), true, false);
        for (const auto& peer : peers)
            if (peer.lv2Uri != nullptr)
                lv2.findAllTypesForFile(found, peer.lv2Uri);
        for (auto* description : found)
            descriptions.push_back(*description);
    }

    std::unique_ptr<juce::AudioPluginInstance> create(const Peer& peer, double rate)
    {
        for (const auto& description : descriptions)
            if ((peer.lv2Uri == nullptr && description.pluginFormatName == "VST3")
                || (peer.lv2Uri != nullptr && description.fileOrIdentifier == peer.lv2Uri))
            {
                juce::String error;
                auto instance = formats.createPluginInstance(description, rate, blockSize, error);
                if (instance != nullptr)
                {
                    instance->enableAllBuses();
                    instance->prepareToPlay(rate, blockSize);
                }
                return instance;
            }
        return nullptr;
    }

private:
    juce::AudioPluginFormatManager formats;
    std::vector<juce::PluginDescription> descriptions;
};

Host& host()
{
    static Host instance;
    return instance;
}

// A parameter by the name the host shows, set to a normalised value or to a value as text.
juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

void setParameter(juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
{
    if (auto* parameter = parameterNamed(instance, name))
        parameter->setValueNotifyingHost(normalised);
}

void setParameterText(juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    if (auto* parameter = parameterNamed(instance, name))
        parameter->setValueNotifyingHost(parameter->getValueForText(text));
}

// Our instance in a mode: 0 Zero Latency, 1 Natural Phase, 2 + r Linear Phase at resolution r.
void setMode(juce::AudioPluginInstance& instance, int mode)
{
    if (mode <= 1)
        setParameter(instance, "Processing Mode", mode == 0 ? 0.0f : 0.5f);
    else
    {
        setParameter(instance, "Processing Mode", 1.0f);
        setParameter(instance, "Phase Resolution", float(mode - 2) / 3.0f);
    }
}

void processBlocks(juce::AudioPluginInstance& instance, int blocks, float level)
{
    juce::AudioBuffer<float> buffer(std::max(2, instance.getTotalNumInputChannels()), blockSize);
    juce::MidiBuffer midi;
    juce::Random random(3);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(ch, i, level * (random.nextFloat() - 0.5f));
        instance.processBlock(buffer, midi);
    }
}

// Lets the instances' messages (latency reports, designs handed over) be delivered.
void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

const Peer& peerOf(const benchmark::State& state) { return peers[size_t(state.range(0))]; }

struct SessionFigures
{
    double firstInstanceMiB = 0, perInstanceMiB = 0, createMs = 0, keptMiB = 0;
    int threadsAdded = 0;
};

// In the process of its own: the plug-in loaded with a first instance (made and destroyed), then N
// instances made and prepared, a second of audio through each, destroyed; then one made and
// destroyed 100 times.
SessionFigures measureSession(const Peer& peer, int count, double rate, int mode)
{
    // Mode 6: Zero Latency while a window shows the session map, so that every instance measures
    // and publishes its output's spectrum.
    const bool mapWatched = mode == 6;
    if (mapWatched)
        mode = 0;
    const auto pump = [mapWatched](int milliseconds)
    {
        if (mapWatched)
            SessionMap::shared().watch();
        ::pump(milliseconds);
    };
    pump(0);
    SessionFigures figures;
    const auto fresh = ProcessUse::now();
    auto first = host().create(peer, rate);
    if (first == nullptr)
        return figures;
    processBlocks(*first, 4, 0.1f);
    pump(50);
    figures.firstInstanceMiB = ProcessUse::now().residentMiB - fresh.residentMiB;
    first.reset();
    pump(50);

    const auto before = ProcessUse::now();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        instances.push_back(host().create(peer, rate));
    figures.createMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
    for (auto& instance : instances)
    {
        if (peer.lv2Uri == nullptr)
            setMode(*instance, mode);
        processBlocks(*instance, 4, 0.1f);
    }
    pump(300); // designs made off the audio thread arrive
    for (auto& instance : instances)
        processBlocks(*instance, int(rate) / blockSize, 0.1f);
    pump(100);
    const auto loaded = ProcessUse::now();
    figures.perInstanceMiB = (loaded.residentMiB - before.residentMiB) / count;
    figures.threadsAdded = loaded.threads - fresh.threads;
    instances.clear();
    pump(50);
    const auto firstDestroy = ProcessUse::now();

    for (int round = 0; round < 100; ++round)
    {
        auto instance = host().create(peer, rate);
        if (peer.lv2Uri == nullptr)
            setMode(*instance, mode);
        processBlocks(*instance, 2, 0.1f);
    }
    pump(50);
    figures.keptMiB = ProcessUse::now().residentMiB - firstDestroy.residentMiB;
    return figures;
}

constexpr const char* sessionFlag = "--session";

// peer, instances, rate, mode: the session measured in this program started again for it.
void Session(benchmark::State& state)
{
    const int mode = int(state.range(3));
    if (peerOf(state).lv2Uri != nullptr && mode != 0)
    {
        state.SkipWithError("modes are ours");
        return;
    }
    for (auto _ : state)
    {
        juce::ChildProcess child;
        juce::StringArray command { juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                                    sessionFlag };
        for (int i = 0; i < 4; ++i)
            command.add(juce::String(state.range(i)));
        if (!child.start(command, juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError("could not start the session's process");
            return;
        }
        const auto words = juce::StringArray::fromTokens(child.readAllProcessOutput().trim(), " ", "");
        if (words.size() != 5)
        {
            state.SkipWithError("could not load it (is the peer installed?)");
            return;
        }
        state.counters["MiB_first_instance"] = words[0].getDoubleValue();
        state.counters["MiB_per_instance"] = words[1].getDoubleValue();
        state.counters["create_prepare_ms"] = words[2].getDoubleValue();
        state.counters["MiB_kept_after_100_rounds"] = words[3].getDoubleValue();
        state.counters["threads_added"] = words[4].getDoubleValue();
    }
}

// CPU per stereo frame of one instance at 48 kHz in blocks of 256, at defaults: silence or noise.
void Cpu(benchmark::State& state)
{
    const auto& peer = peerOf(state);
    const float level = state.range(1) == 0 ? 0.0f : 0.5f;
    auto instance = host().create(peer, 48000.0);
    if (instance == nullptr)
    {
        state.SkipWithError("could not load it (is the peer installed?)");
        return;
    }
    juce::AudioBuffer<float> buffer(std::max(2, instance->getTotalNumInputChannels()), blockSize);
    juce::MidiBuffer midi;
    juce::Random random(3);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(ch, i, level * (random.nextFloat() - 0.5f));
    const auto source = buffer;
    processBlocks(*instance, 100, level);
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        instance->processBlock(buffer, midi);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * blockSize);
}

// The cost of each block of one of our instances, as the host sees it, at a rate and block size:
// the most expensive block over the mean. Costs repeat with the longest period the processing has
// (16384 samples covers every partition at every rate), so each block's cost is taken as the
// median over periods of the blocks at its place in the period: a block the machine happened to
// interrupt does not count, one that is expensive every time does.
void BlockCost(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const double rate = double(state.range(1));
    const int block = int(state.range(2));
    constexpr int period = 16384, periods = 9;
    const int perPeriod = period / block;
    auto instance = host().create(peers[0], rate);
    if (instance == nullptr)
    {
        state.SkipWithError("could not load it");
        return;
    }
    instance->prepareToPlay(rate, block);
    setMode(*instance, mode);
    setParameter(*instance, "Band 1 Gain", 0.6f);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random random(3);
    auto play = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample(ch, i, 0.25f * (random.nextFloat() - 0.5f));
        const auto start = std::chrono::steady_clock::now();
        instance->processBlock(buffer, midi);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    // Until the mode has switched and its filter is designed.
    for (int b = 0; b < int(rate) / block; ++b)
    {
        play();
        if (b % 64 == 0)
            pump(1);
    }
    pump(300);
    std::vector<std::vector<double>> costs(static_cast<size_t>(perPeriod));
    double worst = 0, mean = 0;
    for (auto _ : state)
    {
        for (auto& phase : costs)
            phase.clear();
        double total = 0;
        for (int p = 0; p < periods; ++p)
            for (int b = 0; b < perPeriod; ++b)
            {
                const double cost = play();
                costs[size_t(b)].push_back(cost);
                total += cost;
            }
        mean = total / (periods * perPeriod);
        worst = 0;
        for (auto& phase : costs)
        {
            std::nth_element(phase.begin(), phase.begin() + periods / 2, phase.end());
            worst = std::max(worst, phase[size_t(periods / 2)]);
        }
    }
    state.counters["mean_us"] = mean;
    state.counters["worst_over_mean"] = worst / mean;
    state.counters["mean_over_budget"] = mean / (1e6 * block / rate);
}

// Pink noise (white noise through Paul Kellet's economy filter), a few seconds of it, the same in
// every benchmark that plays it.
const std::vector<float>& pinkNoise()
{
    static const std::vector<float> noise = []
    {
        std::vector<float> x(size_t(1) << 17);
        juce::Random random(7);
        double b0 = 0, b1 = 0, b2 = 0;
        for (auto& sample : x)
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            sample = float(0.1 * (b0 + b1 + b2 + white * 0.1848));
        }
        return x;
    }();
    return noise;
}

// Fills a stereo block with the next stretch of the pink noise (the right channel a second further
// on, so the channels differ), wrapping around.
void fillPink(juce::AudioBuffer<float>& buffer, size_t& position)
{
    const auto& noise = pinkNoise();
    const auto n = size_t(buffer.getNumSamples());
    if (position + n > noise.size())
        position = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const size_t from = (position + size_t(ch) * 48000) % (noise.size() - n);
        std::copy_n(noise.data() + from, n, buffer.getWritePointer(ch));
    }
    position += n;
}

// The baseline the configurations are measured against: eight biquads in series per channel, each
// in transposed direct form II, scalar, in float, on the same pink noise in blocks of 256.
void BareCascade(benchmark::State& state)
{
    struct Biquad
    {
        float b0, b1, b2, a1, a2, z1 = 0.0f, z2 = 0.0f;
    };
    std::array<std::array<Biquad, 8>, 2> sections {};
    for (auto& channel : sections)
        for (size_t k = 0; k < channel.size(); ++k)
        {
            // A cookbook bell, 6 dB at Q 1, spread over the band.
            const double w = 2.0 * juce::MathConstants<double>::pi * 60.0 * std::pow(2.0, double(k)) / 48000.0;
            const double A = std::pow(10.0, 6.0 / 40.0), alpha = std::sin(w) / 2.0, a0 = 1.0 + alpha / A;
            channel[k] = { float((1.0 + alpha * A) / a0), float(-2.0 * std::cos(w) / a0), float((1.0 - alpha * A) / a0),
                           float(-2.0 * std::cos(w) / a0), float((1.0 - alpha / A) / a0) };
        }
    juce::AudioBuffer<float> buffer(2, blockSize);
    size_t position = 0;
    for (auto _ : state)
    {
        fillPink(buffer, position);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = buffer.getWritePointer(ch);
            for (auto& q : sections[size_t(ch)])
                for (int i = 0; i < blockSize; ++i)
                {
                    const float in = x[i], out = q.b0 * in + q.z1;
                    q.z1 = q.b1 * in - q.a1 * out + q.z2;
                    q.z2 = q.b2 * in - q.a2 * out;
                    x[i] = out;
                }
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * blockSize);
}

// The configurations a session spends its time in, each as one of our instances through the host
// on pink noise: 48 kHz stereo, blocks of 256, eight bells (60 Hz to 14 kHz, +-6 dB, Q 1).
enum Configuration
{
    staticBands,
    midSide, // bands 1-4 Mid, 5-8 Side
    dynamicBands,
    spectralBands,
    oversampled2x,
    oversampled4x,
    oversampled8x,
    linearPhaseHigh,
    naturalPhase,
    numConfigurations
};

const char* const configurationNames[] = { "8 static bands",   "bands 1-4 Mid, 5-8 Side", "8 dynamic bands",
                                           "8 spectral bands", "8 bands at 2x",           "8 bands at 4x",
                                           "8 bands at 8x",    "Linear Phase (High)",     "Natural Phase" };

void configure(juce::AudioPluginInstance& instance, int configuration)
{
    setParameterText(instance, "Active Bands", "8");
    const float frequencies[] = { 60, 150, 400, 1000, 2500, 5000, 9000, 14000 };
    for (int b = 0; b < 8; ++b)
    {
        const juce::String band = "Band " + juce::String(b + 1);
        setParameterText(instance, band + " Freq", juce::String(frequencies[b]));
        setParameterText(instance, band + " Gain", b % 2 == 0 ? "6" : "-6");
        setParameterText(instance, band + " Q", "1");
        if (configuration == midSide)
            setParameterText(instance, band + " MS Mode", b < 4 ? "Mid" : "Side");
        if (configuration == dynamicBands || configuration == spectralBands)
        {
            setParameterText(instance, band + (configuration == dynamicBands ? " Dyn On" : " Spectral"), "On");
            setParameterText(instance, band + " Thresh", "-40");
        }
    }
    if (configuration >= oversampled2x && configuration <= oversampled8x)
        setParameterText(instance, "Oversampling", juce::String(1 << (configuration - oversampled2x + 1)) + "x");
    if (configuration == linearPhaseHigh)
        setMode(instance, 4);
    if (configuration == naturalPhase)
        setMode(instance, 1);
}

void Row(benchmark::State& state)
{
    const int configuration = int(state.range(0));
    auto instance = host().create(peers[0], 48000.0);
    if (instance == nullptr)
    {
        state.SkipWithError("could not load it");
        return;
    }
    configure(*instance, configuration);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    // Until the glides, the path switch and a Linear Phase design are done.
    for (int b = 0; b < 400; ++b)
    {
        fillPink(buffer, position);
        instance->processBlock(buffer, midi);
        if (b % 50 == 0)
            pump(20);
    }
    for (auto _ : state)
    {
        fillPink(buffer, position);
        instance->processBlock(buffer, midi);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * blockSize);
    state.SetLabel(configurationNames[configuration]);
}

// 32 instances of one peer at defaults, each playing its own block of pink noise in turn, as a
// host runs a session's tracks: the cost per instance and frame, caches shared as they are there.
void SessionOf32(benchmark::State& state)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 32; ++i)
        if (auto instance = host().create(peerOf(state), 48000.0))
            instances.push_back(std::move(instance));
    if (instances.size() != 32)
    {
        state.SkipWithError("could not load it (is the peer installed?)");
        return;
    }
    std::vector<juce::AudioBuffer<float>> buffers;
    for (auto& instance : instances)
        buffers.emplace_back(std::max(2, instance->getTotalNumInputChannels()), blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    auto play = [&]
    {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            fillPink(buffers[i], position);
            instances[i]->processBlock(buffers[i], midi);
        }
    };
    for (int b = 0; b < 100; ++b)
        play();
    pump(100);
    for (auto _ : state)
        play();
    state.SetItemsProcessed(int64_t(state.iterations()) * blockSize * int64_t(instances.size()));
}

// The closing table: each figure of each benchmark beside the same figure of the peers.
class SessionReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
            {
                for (const auto& [name, counter] : run.counters)
                    figures[run.run_name.str()][name] = counter.value;
                if (auto items = run.counters.find("items_per_second"); items != run.counters.end())
                    frameTimes[run.run_name.str()].push_back(1e9 / items->second.value);
            }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // With --benchmark_repetitions (and --benchmark_enable_random_interleaving) each time per
        // frame is the median of the repetitions.
        for (auto& [run, times] : frameTimes)
        {
            std::sort(times.begin(), times.end());
            const size_t n = times.size();
            figures[run]["ns_per_frame"] = n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
        }
        std::printf("\n%-58s %-26s %12s %12s %12s\n", "benchmark", "figure", "value", "vs LSP", "vs fil4");
        for (const auto& [run, values] : figures)
        {
            const auto peerRun = [&run](int peer)
            {
                // The same benchmark with the peer's index as its first argument ("peer:N").
                const auto at = run.find("peer:") + 5, end = run.find('/', at);
                return run.substr(0, at) + std::to_string(peer) + (end == std::string::npos ? "" : run.substr(end));
            };
            for (const auto& [figure, value] : values)
            {
                if (figure == "items_per_second")
                    continue;
                std::printf("%-58s %-26s %12.3f", run.c_str(), figure.c_str(), value);
                for (int peer : { 1, 2 })
                {
                    const auto other = figures.find(peerRun(peer));
                    if (other != figures.end() && other->second.count(figure) > 0 && other->second.at(figure) != 0.0)
                        std::printf(" %11.2fx", value / other->second.at(figure));
                    else
                        std::printf(" %12s", "-");
                }
                std::printf("\n");
            }
        }

        // The configurations as multiples of the bare cascade's time per frame.
        const auto bare = figures.find("BareCascade");
        if (bare == figures.end() || bare->second.count("ns_per_frame") == 0)
            return;
        const double baseline = bare->second.at("ns_per_frame");
        std::printf("\n%-34s %14s %14s\n", "configuration (48 kHz, 256, pink)", "ns per frame", "x bare cascade");
        std::printf("%-34s %14.2f %14.2f\n", "bare cascade of 8 biquads", baseline, 1.0);
        for (int c = 0; c < numConfigurations; ++c)
            if (auto row = figures.find("Row/configuration:" + std::to_string(c)); row != figures.end())
                std::printf("%-34s %14.2f %14.2f\n", configurationNames[c], row->second.at("ns_per_frame"),
                            row->second.at("ns_per_frame") / baseline);
        for (int peer = 0; peer < 3; ++peer)
            if (auto row = figures.find("SessionOf32/peer:" + std::to_string(peer)); row != figures.end())
                std::printf("%-34s %14.2f %14.2f\n", (std::string("32 at defaults: ") + peers[peer].name).c_str(),
                            row->second.at("ns_per_frame"), row->second.at("ns_per_frame") / baseline);
    }

private:
    std::map<std::string, std::map<std::string, double>> figures;
    std::map<std::string, std::vector<double>> frameTimes;
};
} // namespace

// peer, instances, rate, mode (ours: 0 Zero Latency, 1 Natural Phase, 2..5 Linear Phase Low..Maximum,
// 6 Zero Latency with the session map shown)
BENCHMARK(Session)
    ->ArgsProduct({ { 0, 1, 2 }, { 16, 64 }, { 48000, 192000 }, { 0 } })
    ->ArgsProduct({ { 0 }, { 16, 64 }, { 48000, 192000 }, { 1, 2, 3, 4, 5 } })
    ->ArgsProduct({ { 0 }, { 64 }, { 48000 }, { 6 } })
    ->ArgNames({ "peer", "instances", "rate", "mode" })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cpu)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })->ArgNames({ "peer", "noise" });
BENCHMARK(BareCascade);
BENCHMARK(Row)->DenseRange(0, numConfigurations - 1)->ArgName("configuration");
BENCHMARK(SessionOf32)->DenseRange(0, 2)->ArgName("peer");
// mode (0 Zero Latency, 2..5 Linear Phase Low..Maximum), rate, block size
BENCHMARK(BlockCost)
    ->ArgsProduct({ { 0, 2, 3, 4, 5 }, { 44100, 48000, 96000, 192000 }, { 32, 64, 256 } })
    ->ArgNames({ "mode", "rate", "block" })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 6 && juce::String(argv[1]) == sessionFlag)
    {
        const auto figures = measureSession(peers[size_t(std::atoi(argv[2]))], std::atoi(argv[3]), std::atof(argv[4]),
                                            std::atoi(argv[5]));
        if (figures.createMs > 0)
            std::printf("%.4f %.4f %.4f %.4f %d\n", figures.firstInstanceMiB, figures.perInstanceMiB, figures.createMs,
                        figures.keptMiB, figures.threadsAdded);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SessionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
