// The translation unit that carries the precompiled GoogleTest header every
// test program reuses (see orv_tests in Orvanta.cmake).
