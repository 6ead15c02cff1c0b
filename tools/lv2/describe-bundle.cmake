# Run after JUCE has written the LV2 bundle's description: adds our own file to the bundle, points
# the manifest at it, and mends what JUCE's files get wrong. JUCE rewrites them on every link, so
# this runs every time.
get_filename_component(name "${SOURCE}" NAME)
file(COPY_FILE "${SOURCE}" "${BUNDLE}/${name}") # always: file(COPY) skips a file of the same second
file(APPEND "${BUNDLE}/manifest.ttl" "\n<${URI}>\n\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <${name}> .\n")

# JUCE's UI description lists a feature among the extension data and an extension among the
# optional features, besides listing each where it belongs: the misplaced entries go.
set(ui "${BUNDLE}/ui.ttl")
if(EXISTS "${ui}")
    file(READ "${ui}" text)
    string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;" text "${text}")
    string(REPLACE "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:noUserResize ,\n\t\topts:options ;" text "${text}")
    file(WRITE "${ui}" "${text}")
endif()

# JUCE lists every parameter as writable. The reserved ones (kept for the sessions and presets that
# hold them, acting on nothing: ParameterIds::isReserved) stay readable only, so hosts offer no
# automation lanes for them; the state the plug-in saves carries their values as before.
set(dsp "${BUNDLE}/dsp.ttl")
if(EXISTS "${dsp}")
    file(READ "${dsp}" text)
    string(FIND "${text}" "\tpatch:readable" readable)
    if(readable GREATER 0)
        string(SUBSTRING "${text}" 0 ${readable} head)
        string(SUBSTRING "${text}" ${readable} -1 tail)
        string(REGEX REPLACE "\t\tplug:(global_eq_style|multipeak_enabled|band[0-9]_(specttilt|multimode|multithresh|multiagg)|band[0-35-7]_pre) ,\n"
                             "" head "${head}")
        set(text "${head}${tail}")
    endif()
    # JUCE gives each parameter a group and an enumeration or toggle hint with pg:group and
    # lv2:portProperty, which LV2 defines for ports only (lv2_validate reports every one). A
    # parameter's choices still reach hosts as its scale points. Ports keep theirs (two tabs deep).
    string(REGEX REPLACE "\n\tpg:group plug:paramgroup_[A-Za-z0-9_]+ ;" "" text "${text}")
    string(REGEX REPLACE "\n\tlv2:portProperty [^;\n]+ ;" "" text "${text}")
    file(WRITE "${dsp}" "${text}")
endif()
