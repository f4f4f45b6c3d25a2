# authenticode.sh: reads and checks a Windows program's Authenticode signature with osslsigncode and openssl.
# Sourced by check-release-inputs and sign-exe (POSIX sh); not run by itself.
#   signature_check FILE   sets $signature to none | mismatch | broken | ok; when ok, also $signer_pem
#                          (the signer's certificate), $signer and $signer_issuer (RFC 2253 names), $timestamped
#   microsoft_signer       after an ok check: succeeds when the signer is Microsoft's; else sets $why
# Needs $work, a private scratch folder.

# Microsoft's code-signing root 2011, by the SHA-256 of its certificate: only checkable when a signature
# carries the root itself (most carry the chain below it; Windows checks the root when Tovu runs the file).
microsoft_root_2011=847DF6A78497943F27FC72EB93F9A637320A02B561D0A91B09E87A7807ED7C61

name_of() { openssl x509 -in "$1" -noout "-$2" -nameopt RFC2253 | sed "s/^$2=//"; }
# The value of one attribute (CN, O) of a name in openssl's multiline form, exactly one line per attribute.
attribute() {
  openssl x509 -in "$1" -noout "-$2" -nameopt multiline,utf8,-esc_msb |
    sed -n "s/^ *$3 *= //p"
}

signature_check() {
  rm -rf "$work/sig" && mkdir -p "$work/sig"
  osslsigncode verify -in "$1" >"$work/sig/verify.txt" 2>&1 || :
  if grep -q 'No signature found' "$work/sig/verify.txt"; then signature=none; return; fi
  # The digest the signature names against the one of the bytes as they are.
  current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' "$work/sig/verify.txt" | head -n 1)
  calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' "$work/sig/verify.txt" | head -n 1)
  if [ -z "$current" ] || [ "$current" != "$calculated" ]; then signature=mismatch; return; fi
  signature=broken
  osslsigncode extract-signature -in "$1" -out "$work/sig/sig.der" >/dev/null 2>&1 || return 0
  # The signed content (SpcIndirectDataContent) without its own tag and length: what the signer's
  # message digest covers, as Authenticode defines it (openssl alone would hash it with its header).
  line=$(openssl asn1parse -inform DER -in "$work/sig/sig.der" 2>/dev/null |
    grep -A2 ':1\.3\.6\.1\.4\.1\.311\.2\.1\.4$' | sed -n 3p)
  case $line in *"cons: SEQUENCE"*) ;; *) return 0 ;; esac
  at=$(printf '%s' "$line" | sed 's/^ *\([0-9]*\):.*/\1/')
  hl=$(printf '%s' "$line" | sed 's/.*hl= *\([0-9]*\).*/\1/')
  length=$(printf '%s' "$line" | sed 's/.* l= *\([0-9]*\).*/\1/')
  tail -c +$((at + hl + 1)) "$work/sig/sig.der" | head -c "$length" >"$work/sig/content.bin"
  # The signature value against the signer's key, over the signed attributes and the content; the chain
  # is left to microsoft_signer (no trust store here holds Microsoft's code-signing roots).
  openssl smime -verify -noverify -binary -inform DER -in "$work/sig/sig.der" -content "$work/sig/content.bin" \
    -signer "$work/sig/signer.pem" -out /dev/null >/dev/null 2>&1 || return 0
  signature=ok
  signer_pem=$work/sig/signer.pem
  signer=$(name_of "$signer_pem" subject)
  signer_issuer=$(name_of "$signer_pem" issuer)
  timestamped=no
  grep -q '^Timestamp is not available' "$work/sig/verify.txt" || timestamped=yes
}

# The signer is Microsoft Corporation, and the chain the signature carries leads, each link checked by its
# issuer's key, from the signer to a certificate issued by Microsoft's code-signing root (or to that root).
microsoft_signer() {
  if [ "$(attribute "$signer_pem" subject commonName)" != "Microsoft Corporation" ] ||
    [ "$(attribute "$signer_pem" subject organizationName)" != "Microsoft Corporation" ]; then
    why="its signer is not Microsoft Corporation but $signer"
    return 1
  fi
  openssl pkcs7 -inform DER -in "$work/sig/sig.der" -print_certs -out "$work/sig/certs.pem" 2>/dev/null || :
  rm -rf "$work/sig/chain" && mkdir "$work/sig/chain"
  awk -v dir="$work/sig/chain" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print > (dir "/" n ".pem") }' \
    "$work/sig/certs.pem"
  at=$signer_pem links=0
  while [ "$(name_of "$at" subject)" != "$(name_of "$at" issuer)" ] && [ "$links" -lt 8 ]; do
    up=
    for cert in "$work"/sig/chain/*.pem; do
      [ -f "$cert" ] && [ "$(name_of "$cert" subject)" = "$(name_of "$at" issuer)" ] || continue
      # The issuer's key must have made this link; -partial_chain takes the issuer alone as the anchor.
      openssl verify -partial_chain -no_check_time -purpose any -CAfile "$cert" "$at" >/dev/null 2>&1 && up=$cert
    done
    [ -n "$up" ] || break
    at=$up links=$((links + 1))
  done
  top_issuer_cn=$(attribute "$at" issuer commonName)
  top_issuer_o=$(attribute "$at" issuer organizationName)
  case $top_issuer_cn in
    "Microsoft Root Certificate Authority 2010" | "Microsoft Root Certificate Authority 2011") ;;
    *) why="its certificate chain does not lead to Microsoft's code-signing root (it ends at $(name_of "$at" issuer))"
       return 1 ;;
  esac
  if [ "$top_issuer_o" != "Microsoft Corporation" ]; then
    why="its certificate chain does not lead to Microsoft's code-signing root (it ends at $(name_of "$at" issuer))"
    return 1
  fi
  if [ "$(name_of "$at" subject)" = "$(name_of "$at" issuer)" ] && [ "$top_issuer_cn" = "Microsoft Root Certificate Authority 2011" ]; then
    fingerprint=$(openssl x509 -in "$at" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')
    if [ "$fingerprint" != "$microsoft_root_2011" ]; then
      why="it carries a root named Microsoft Root Certificate Authority 2011 that is not Microsoft's (SHA-256 $fingerprint)"
      return 1
    fi
  fi
  return 0
}
