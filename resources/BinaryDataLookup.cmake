# Run after juceaide: getNamedResourceOriginalFilename answers for the very
# pointers of namedResourceList (a caller walks that list), compared by
# address. Compared as text, a null argument would be read.
file(READ ${FILE} text)
string(REPLACE "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)"
               "if (namedResourceList[i] == resourceNameUTF8)" patched "${text}")
if(patched STREQUAL text AND NOT text MATCHES "namedResourceList\\[i\\] == resourceNameUTF8")
    message(FATAL_ERROR "BinaryDataLookup.cmake: the lookup in ${FILE} has an unexpected form")
endif()
file(WRITE ${FILE} "${patched}")
