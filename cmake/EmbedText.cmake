# Writes a C++ file defining one string constant with a text file's contents:
#   cmake -DINPUT=file.txt -DOUTPUT=file.cpp -DNAMESPACE=brio::lua -DSYMBOL=kText -P EmbedText.cmake
file(READ ${INPUT} _text)
string(FIND "${_text}" ")BRIO_TEXT\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's delimiter")
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\nnamespace ${NAMESPACE} {\nextern const char* const ${SYMBOL};\nconst char* const ${SYMBOL} = R\"BRIO_TEXT(${_text})BRIO_TEXT\";\n}\n")
