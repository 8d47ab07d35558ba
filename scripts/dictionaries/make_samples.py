#!/usr/bin/env python3
"""Writes the training samples of the engine's zstd dictionaries into a folder, one sub-folder
per kind: XML trees of the four kinds of data the plug-in compresses with a dictionary (module
trees of instruments, external script files, factory user presets, sample maps).
scripts/train-dictionaries.sh runs it and trains from what it writes. The samples are made from
fixed seeds, so running this again gives the same files and the same dictionaries.

    make_samples.py output-folder
"""

import os
import random
import sys
import xml.etree.ElementTree as ET

# How many samples each kind gets. The user-preset and sample-map dictionaries are large (112642
# bytes): the trainer fills them only from a few megabytes of samples.
SAMPLES_PER_KIND = {"preset": 16, "javascript": 16, "userpreset": 400, "samplemap": 400}

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
INSTRUMENTS = ["Strings", "Piano", "Choir", "Brass", "Flute", "Harp", "Cello", "Pads", "Mallets", "Guitar"]
ARTICULATIONS = ["Sustain", "Staccato", "Legato", "Pizzicato", "Tremolo", "Release", "Marcato"]
DYNAMICS = ["pp", "p", "mf", "f", "ff"]


def number(rng, low, high, digits=None):
    value = rng.uniform(low, high)
    if digits is None:
        return str(int(round(value)))
    return ("%." + str(digits) + "f") % value


def editor_states(parent, rng):
    ET.SubElement(parent, "EditorStates", {"BodyShown": "1", "Visible": "1", "Solo": "0", "Folded": str(rng.randint(0, 1))})


def module(parent, rng, type_name, module_id, attributes):
    p = ET.SubElement(parent, "Processor", {"Type": type_name, "ID": module_id, "Bypassed": "0"})
    for name, value in attributes:
        p.set(name, value)
    editor_states(p, rng)
    return p, ET.SubElement(p, "ChildProcessors")


def modulator_chain(parent, rng, chain_id, mode_intensity, with_envelope):
    chain, children = module(parent, rng, "ModulatorChain", chain_id, [("Intensity", mode_intensity)])
    if with_envelope:
        kind = rng.choice(["AHDSR", "SimpleEnvelope", "TableEnvelope"])
        attributes = [("Monophonic", "0"), ("Retrigger", "1"), ("Intensity", "1.0")]
        if kind == "AHDSR":
            attributes += [("AttackCurve", number(rng, 0, 1, 2)), ("DecayCurve", number(rng, 0, 1, 2)),
                           ("Attack", number(rng, 0, 200, 1)), ("AttackLevel", "0.0"), ("Hold", number(rng, 0, 50, 1)),
                           ("Decay", number(rng, 10, 900, 1)), ("Sustain", number(rng, -30, 0, 1)),
                           ("Release", number(rng, 20, 2000, 1)), ("EcoMode", "1")]
        elif kind == "SimpleEnvelope":
            attributes += [("Attack", number(rng, 0, 100, 1)), ("Release", number(rng, 10, 1500, 1)), ("LinearMode", "1")]
        else:
            attributes += [("Attack", number(rng, 0, 1000, 1)), ("Release", number(rng, 0, 1000, 1)),
                           ("AttackTableData", "24...............vO...f+....9C...vO"), ("ReleaseTableData", "24..............vO...f+....9C...vO")]
        env, env_children = module(children, rng, kind, kind + " " + str(rng.randint(1, 9)), attributes)
        module(env_children, rng, "ModulatorChain", "Attack Time", [("Intensity", "1.0")])
    return chain


def script_processor(parent, rng, processor_id):
    p, children = module(parent, rng, "ScriptProcessor", processor_id, [])
    lines = [
        "Content.makeFrontInterface(600, 500);",
        "const var Sampler1 = Synth.getSampler(\"Sampler1\");",
        "const var knobs = [Content.getComponent(\"Knob1\"), Content.getComponent(\"Knob2\")];",
        "function onNoteOn()\n{\n\tMessage.setVelocity(Message.getVelocity());\n}",
        "function onNoteOff()\n{\n}",
        "function onController()\n{\n}",
        "function onTimer()\n{\n}",
        "function onControl(number, value)\n{\n}",
    ]
    rng.shuffle(lines)
    p.set("Script", "\n".join(lines))
    content = ET.SubElement(p, "Content")
    for i in range(rng.randint(2, 8)):
        kind = rng.choice(["ScriptSlider", "ScriptButton", "ScriptComboBox", "ScriptPanel"])
        ET.SubElement(content, "Control", {"type": kind, "id": kind.replace("Script", "") + str(i + 1), "value": number(rng, 0, 1, 3)})
    ui = ET.SubElement(p, "UIData")
    for i in range(rng.randint(1, 4)):
        ET.SubElement(ui, "ContentProperties", {"DeviceType": "Desktop"})
    return p


def sound_generator(parent, rng, depth):
    kind = rng.choice(["StreamingSampler", "SineSynth", "WaveSynth", "SynthGroup", "StreamingSampler"])
    instrument = rng.choice(INSTRUMENTS)
    attributes = [("Gain", number(rng, 0, 1, 3)), ("Balance", "0.0"), ("VoiceLimit", "256.0"), ("KillFadeTime", "20.0"),
                  ("IconColour", "0")]
    if kind == "StreamingSampler":
        attributes += [("PreloadSize", "8192.0"), ("BufferSize", "4096.0"), ("VoiceAmount", "256.0"),
                       ("SamplerRepeatMode", "3.0"), ("RRGroupAmount", str(rng.randint(1, 4)) + ".0"), ("PitchTracking", "1.0"),
                       ("OneShot", "0.0"), ("CrossfadeGroups", "0.0"), ("Purged", "0.0"), ("Reversed", "0.0"),
                       ("NumChannels", "1"), ("UseStaticMatrix", "0.0"), ("Group0Table", ""),
                       ("SampleMapID", instrument + "/" + rng.choice(ARTICULATIONS))]
    elif kind == "SineSynth":
        attributes += [("OctaveTranspose", "0.0"), ("SemiTones", "0.0"), ("UseFreqRatio", "0.0"), ("CoarseFreqRatio", "1.0"),
                       ("FineFreqRatio", "0.0"), ("SaturationAmount", number(rng, 0, 1, 2))]
    elif kind == "WaveSynth":
        attributes += [("OctaveTranspose1", "0.0"), ("WaveForm1", "1.0"), ("Detune1", "0.0"), ("Pan1", "0.0"),
                       ("OctaveTranspose2", "0.0"), ("WaveForm2", "3.0"), ("Detune2", number(rng, -50, 50, 1)),
                       ("Pan2", "0.0"), ("Mix", "0.5"), ("EnableSecondOscillator", "1.0")]
    p, children = module(parent, rng, kind, instrument + " " + rng.choice(ARTICULATIONS), attributes)
    midi, midi_children = module(children, rng, "MidiProcessorChain", "Midi Processor", [])
    if rng.random() < 0.5:
        script_processor(midi_children, rng, instrument + " Script")
    modulator_chain(children, rng, "GainModulation", "1.0", True)
    modulator_chain(children, rng, "PitchModulation", "0.0", rng.random() < 0.3)
    fx, fx_children = module(children, rng, "EffectChain", "FX", [])
    for _ in range(rng.randint(0, 3)):
        effect = rng.choice(["SimpleReverb", "SimpleGain", "PolyphonicFilter", "Delay", "Chorus"])
        module(fx_children, rng, effect, effect + str(rng.randint(1, 5)),
               [("Gain", number(rng, -12, 6, 1)), ("Delay", "0.0"), ("Width", "100.0"), ("Balance", "0.0")])
    if kind == "StreamingSampler":
        module(children, rng, "ModulatorChain", "Sample Start", [("Intensity", "1.0")])
    if kind == "SynthGroup" and depth < 1:
        for _ in range(rng.randint(1, 2)):
            sound_generator(children, rng, depth + 1)
    routing = ET.SubElement(p, "RoutingMatrix", {"NumSourceChannels": "2", "Channel0": "0", "Send0": "-1", "Channel1": "1", "Send1": "-1"})
    return p


def preset_tree(rng):
    root = ET.Element("Processor", {"Type": "SynthChain", "ID": "Velmora", "Bypassed": "0", "Gain": "1.0", "Balance": "0.0",
                                    "VoiceLimit": "64.0", "KillFadeTime": "20.0", "IconColour": "0",
                                    "packageName": "", "BuildVersion": "650"})
    editor_states(root, rng)
    children = ET.SubElement(root, "ChildProcessors")
    midi, midi_children = module(children, rng, "MidiProcessorChain", "Midi Processor", [])
    script_processor(midi_children, rng, "Interface")
    modulator_chain(children, rng, "GainModulation", "1.0", False)
    modulator_chain(children, rng, "PitchModulation", "0.0", False)
    module(children, rng, "EffectChain", "FX", [])
    for _ in range(rng.randint(1, 2)):
        sound_generator(children, rng, 0)
    ET.SubElement(root, "RoutingMatrix", {"NumSourceChannels": "2", "Channel0": "0", "Send0": "-1", "Channel1": "1", "Send1": "-1"})
    macros = ET.SubElement(root, "macro_controls")
    for i in range(8):
        macro = ET.SubElement(macros, "macro", {"name": "Macro " + str(i + 1), "value": "0.0", "midi_cc": "-1"})
        if rng.random() < 0.3:
            ET.SubElement(macro, "controlled_parameter", {"id": "Piano Sustain", "parameter": "0", "parameter_name": "Gain",
                                                          "min": "0.0", "max": "1.0", "high": "1.0", "low": "0.0", "skew": "1.0",
                                                          "step": "0.0", "inverted": "0", "readonly": "1"})
    automation = ET.SubElement(root, "MidiAutomation")
    for i in range(rng.randint(0, 3)):
        ET.SubElement(automation, "Controller", {"Controller": str(rng.randint(1, 127)), "Processor": "Interface", "MacroIndex": "-1",
                                                 "Start": "0.0", "End": "1.0", "FullStart": "0.0", "FullEnd": "1.0", "Skew": "1.0",
                                                 "Interval": "0.01", "Attribute": str(i), "Inverted": "0"})
    return root


SCRIPT_PARTS = [
    "namespace {name}\n{{\n\tconst var {var} = Content.getComponent(\"{id}\");\n\n\tinline function on{id}Control(component, value)\n\t{{\n\t\t{target}.setAttribute({target}.{attribute}, value);\n\t}};\n\n\t{var}.setControlCallback(on{id}Control);\n}}\n",
    "const var {var} = Synth.getChildSynth(\"{id}\");\n{var}.setAttribute({var}.Gain, {value});\n",
    "Engine.loadFontAs(\"{{PROJECT_FOLDER}}Fonts/{name}.ttf\", \"{name}\");\nEngine.setGlobalFont(\"{name}\");\n",
    "const var {var} = Content.addKnob(\"{id}\", {x}, {y});\nContent.setPropertiesFromJSON(\"{id}\", {{\n  \"width\": 64,\n  \"height\": 64,\n  \"min\": 0,\n  \"max\": 1,\n  \"isPluginParameter\": true,\n  \"saveInPreset\": true\n}});\n",
    "for (i = 0; i < {count}; i++)\n{{\n\t{var}[i] = Content.getComponent(\"{id}\" + (i + 1));\n\t{var}[i].setControlCallback(onButtonControl);\n}}\n",
    "const var {var} = Engine.createTimerObject();\n{var}.setTimerCallback(function()\n{{\n\tlocal v = Engine.getCpuUsage();\n\tContent.getComponent(\"{id}\").set(\"text\", Engine.doubleToString(v, 1));\n}});\n{var}.startTimer({count}0);\n",
    "inline function {name}(value)\n{{\n\treturn Math.pow(value, {value}) * {count};\n}}\n",
    "include(\"{name}.js\");\n",
]

DOC_PARTS = [
    "# {name}\n\nThis instrument offers {count} articulations of the {id}.\n",
    "## Controls\n\n- **{id}**: sets the {attribute} of the {name} layer.\n- **Release**: the length of the release samples.\n",
    "| Control | Range |\n|---|---|\n| {id} | 0 - {count} |\n",
    "> Hold the sustain pedal to let the {name} ring.\n",
]


def fill(rng, template):
    return template.format(name=rng.choice(INSTRUMENTS) + rng.choice(["Layer", "Ui", "Helpers", "Keys"]),
                           var=rng.choice(["knob", "button", "panel", "sampler", "timer", "label"]) + str(rng.randint(1, 20)),
                           id=rng.choice(["Knob", "Button", "Panel", "Slider", "Label"]) + str(rng.randint(1, 20)),
                           target=rng.choice(["Sampler1", "Reverb", "Filter"]),
                           attribute=rng.choice(["Gain", "Attack", "Release", "Frequency"]),
                           value=number(rng, 0, 2, 2), count=rng.randint(2, 16), x=rng.randint(0, 600), y=rng.randint(0, 400))


def external_files_tree(rng):
    root = ET.Element("ExternalFiles")
    scripts = ET.SubElement(root, "ExternalScripts")
    for i in range(rng.randint(1, 3)):
        content = "".join(fill(rng, rng.choice(SCRIPT_PARTS)) for _ in range(rng.randint(2, 8)))
        ET.SubElement(scripts, "Script", {"FileName": "{GLOBAL_SCRIPT_FOLDER}" + fill(rng, "{name}") + ".js", "Content": content})
    ET.SubElement(root, "CustomFonts")
    docs = ET.SubElement(root, "MarkdownDocs")
    for i in range(rng.randint(0, 3)):
        content = "".join(fill(rng, rng.choice(DOC_PARTS)) for _ in range(rng.randint(2, 5)))
        ET.SubElement(docs, "Document", {"FileName": fill(rng, "{name}").lower() + ".md", "Content": content})
    return root


def user_preset(rng):
    preset = ET.Element("Preset", {"Version": "1.5.0"})
    content = ET.SubElement(preset, "Content", {"Processor": "Interface"})
    for i in range(rng.randint(4, 16)):
        kind = rng.choice(["ScriptSlider", "ScriptSlider", "ScriptButton", "ScriptComboBox", "ScriptPanel"])
        value = number(rng, 0, 1, 6) if kind == "ScriptSlider" else str(rng.randint(0, 4))
        ET.SubElement(content, "Control", {"type": kind, "id": kind.replace("Script", "") + str(i + 1), "value": value})
    if rng.random() < 0.5:
        modules = ET.SubElement(preset, "Modules")
        p, _ = module(modules, rng, "SimpleReverb", "Reverb", [("RoomSize", number(rng, 0, 1, 3)), ("Damping", number(rng, 0, 1, 3)),
                                                               ("WetLevel", number(rng, 0, 1, 3)), ("DryLevel", "1.0")])
        p.remove(p.find("EditorStates"))
    automation = ET.SubElement(preset, "MidiAutomation")
    for i in range(rng.randint(0, 2)):
        ET.SubElement(automation, "Controller", {"Controller": str(rng.randint(1, 127)), "Processor": "Interface", "MacroIndex": "-1",
                                                 "Start": "0.0", "End": "1.0", "FullStart": "0.0", "FullEnd": "1.0", "Skew": "1.0",
                                                 "Interval": "0.01", "Attribute": str(i), "Inverted": "0"})
    ET.SubElement(preset, "MPEData", {"Enabled": "0"})
    return preset


def user_preset_tree(rng):
    root = ET.Element("UserPresets")
    for folder in rng.sample(INSTRUMENTS, rng.randint(1, 2)):
        directory = ET.SubElement(root, "Directory", {"FileName": folder, "isDirectory": "1"})
        for sub in rng.sample(ARTICULATIONS, rng.randint(1, 2)):
            category = ET.SubElement(directory, "Directory", {"FileName": sub, "isDirectory": "1"})
            for i in range(rng.randint(1, 2)):
                f = ET.SubElement(category, "PresetFile", {"FileName": sub + " " + rng.choice(DYNAMICS) + " " + str(i + 1), "isDirectory": "0"})
                f.append(user_preset(rng))
    return root


def sample_map(rng):
    instrument = rng.choice(INSTRUMENTS)
    articulation = rng.choice(ARTICULATIONS)
    map_id = instrument + "/" + articulation
    monolith = rng.random() < 0.6
    mics = rng.choice(["", "Close;", "Close;Room;", "Close;Room;Far;"])
    root = ET.Element("samplemap", {"ID": map_id, "RRGroupAmount": str(rng.randint(1, 4)), "MicPositions": mics,
                                    "SaveMode": "2" if monolith else "0", "MonolithReference": map_id.replace("/", "_") if monolith else "",
                                    "MonolithSplitAmount": "0", "CrossfadeGamma": "1.0"})
    offset = 0
    low = rng.randint(21, 40)
    step = rng.choice([1, 2, 3])
    for key in range(low, min(108, low + rng.randint(4, 10) * step), step):
        for velocity, (lo_vel, hi_vel) in enumerate([(1, 63), (64, 110), (111, 127)][: rng.randint(1, 2)]):
            length = rng.randint(40000, 400000)
            name = "%s_%s%d_%s_rr1" % (articulation.lower(), NOTE_NAMES[key % 12], key // 12 - 1, DYNAMICS[velocity])
            sample = ET.SubElement(root, "sample", {
                "Root": str(key), "LoKey": str(key), "HiKey": str(min(127, key + step - 1)), "LoVel": str(lo_vel), "HiVel": str(hi_vel),
                "RRGroup": "1", "Volume": number(rng, -6, 0, 1), "Pan": "0", "Pitch": "0", "SampleStart": "0", "SampleEnd": str(length),
                "SampleStartMod": "0", "LoopStart": str(length // 2), "LoopEnd": str(length - 100), "LoopXFade": "0",
                "LoopEnabled": str(rng.randint(0, 1)), "LowerVelocityXFade": "0", "UpperVelocityXFade": "0", "SampleState": "0",
                "Normalized": "1", "NormalizedPeak": number(rng, 0.2, 1.0, 6), "Reversed": "0", "Duplicate": "1",
                "FileName": "{PROJECT_FOLDER}" + instrument + "/" + name + ".wav"})
            if monolith:
                sample.set("MonolithOffset", str(offset))
                sample.set("MonolithLength", str(length))
                sample.set("SampleRate", "48000.0")
                offset += length
            if mics.count(";") > 1:
                for mic in mics.split(";")[:-1]:
                    ET.SubElement(sample, "file", {"FileName": "{PROJECT_FOLDER}" + instrument + "/" + name + "_" + mic + ".wav"})
    return root


KINDS = {
    "preset": preset_tree,
    "javascript": external_files_tree,
    "userpreset": user_preset_tree,
    "samplemap": sample_map,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_samples.py output-folder")
    out = sys.argv[1]
    for seed, (kind, make) in enumerate(KINDS.items()):
        folder = os.path.join(out, kind)
        os.makedirs(folder, exist_ok=True)
        for i in range(SAMPLES_PER_KIND[kind]):
            rng = random.Random(seed * 1000 + i)
            tree = make(rng)
            ET.indent(tree)
            ET.ElementTree(tree).write(os.path.join(folder, "%03d.xml" % (i + 1)), encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    main()
