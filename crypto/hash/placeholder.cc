namespace crypto {}
