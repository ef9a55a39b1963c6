# A client written apart from the project's own code, run by bench_transfer
# --peer: OpenSSL's libcrypto only, no benchmark library.
set(FM_BENCH_DEPS OpenSSL::Crypto)
set(FM_BENCH_FRAMEWORK "")
cmake_language(DEFER CALL set_target_properties bench_peer PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
