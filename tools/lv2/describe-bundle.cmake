# Run after JUCE has written the LV2 bundle's description: adds our own file to the bundle and
# points the manifest at it. JUCE rewrites the manifest on every link, so this runs every time.
file(COPY "${SOURCE}" DESTINATION "${BUNDLE}")
get_filename_component(name "${SOURCE}" NAME)
file(APPEND "${BUNDLE}/manifest.ttl" "\n<${URI}>\n\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <${name}> .\n")
