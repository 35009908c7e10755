// node:crypto's checkPrime and generatePrime: BoringSSL's primality test and prime generation, on
// the calling thread or as a job on the worker pool whose callback runs on the script thread.

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/cipher_binding.h"
#include "node/crypto/crypto_error.h"
#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/gated_pool_answer.h"
#include "vm/virtual_machine.h"

namespace kiv::node_crypto {

using JSC::JSValue;

namespace {

BIGNUM* number_of(std::span<const uint8_t> bytes)
{
    static const uint8_t empty = 0;
    return cipher_boring().BN_bin2bn(bytes.empty() ? &empty : bytes.data(), bytes.size(), nullptr);
}

// A prime of `bits` bits with prime % add == rem (rem 1, or 3 for a safe prime, when not given) and,
// when safe, (prime - 1) / 2 prime too. The library's own search sieves out every candidate one
// above a multiple of a small prime, so with an `add` that such a prime divides it never ends;
// here each candidate is tested as it is. False on a failure of the library.
bool generate_prime_with_add(BIGNUM* out, int32_t bits, bool safe, const BIGNUM* add, const BIGNUM* rem)
{
    const CipherBoring& b = cipher_boring();
    BN_CTX* context = b.BN_CTX_new();
    BIGNUM* offset = b.BN_new();
    BIGNUM* half = b.BN_new();
    BIGNUM* residue = rem ? nullptr : b.BN_new();
    bool made = false;
    bool failed = !context || !offset || !half || (!rem && !residue) || (residue && !b.BN_set_word(residue, safe ? 3 : 1));
    const BIGNUM* wanted = rem ? rem : residue;
    auto is_prime = [&](const BIGNUM* number) {
        int probably_prime = 0;
        if (b.BN_primality_test(&probably_prime, number, 0, context, 1, nullptr) != 1)
            failed = true;
        return probably_prime == 1;
    };
    while (!failed && !made) {
        // A random number of the size, moved down to the residue wanted; then stepped by `add`
        // until a prime is met or the size is left behind (a new draw then).
        if (b.BN_rand(out, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1 || b.BN_div(nullptr, offset, out, add, context) != 1
            || b.BN_sub(out, out, offset) != 1 || b.BN_add(out, out, wanted) != 1) {
            failed = true;
            break;
        }
        while (!failed && b.BN_num_bits(out) == bits) {
            if (is_prime(out) && (!safe || (b.BN_rshift1(half, out) == 1 && is_prime(half)))) {
                made = true;
                break;
            }
            if (b.BN_add(out, out, add) != 1)
                failed = true;
        }
    }
    for (BIGNUM* owned : { offset, half, residue }) {
        if (owned)
            b.BN_free(owned);
    }
    if (context)
        b.BN_CTX_free(context);
    return made;
}

struct PrimeWork {
    bool generate = false;
    int32_t checks = 0;  // check
    int32_t bits = 0;    // generate
    bool safe = false;
    BIGNUM* number = nullptr;  // the candidate, or the prime being made
    BIGNUM* add = nullptr;
    BIGNUM* rem = nullptr;
    bool answer = false;  // check: probably prime; generate: made
    uint32_t error_code = 0;

    PrimeWork() = default;
    PrimeWork(const PrimeWork&) = delete;
    PrimeWork& operator=(const PrimeWork&) = delete;
    ~PrimeWork()
    {
        const CipherBoring& b = cipher_boring();
        for (BIGNUM* owned : { number, add, rem }) {
            if (owned)
                b.BN_free(owned);
        }
    }

    // Any thread.
    void run()
    {
        const CipherBoring& b = cipher_boring();
        boring().ERR_clear_error();
        if (generate) {
            // Asking for no bytes makes sure the generator is seeded before the library draws.
            uint8_t none = 0;
            boring().RAND_bytes(&none, 0);
            answer = add ? generate_prime_with_add(number, bits, safe, add, rem) : b.BN_generate_prime_ex(number, bits, safe, nullptr, nullptr, nullptr) == 1;
            if (!answer)
                error_code = boring().ERR_peek_error();
        } else {
            BN_CTX* context = b.BN_CTX_new();
            int probably_prime = 0;
            // A test that cannot run (no memory) counts as passed, as the library's answer -1 does.
            answer = !context || b.BN_primality_test(&probably_prime, number, checks, context, 0, nullptr) != 1 || probably_prime;
            if (context)
                b.BN_CTX_free(context);
        }
        boring().ERR_clear_error();
    }

    // The prime as an ArrayBuffer of its minimal big-endian bytes.
    JSValue prime(JSC::JSGlobalObject* global) const
    {
        const CipherBoring& b = cipher_boring();
        std::vector<uint8_t> bytes((b.BN_num_bits(number) + 7) / 8);
        b.BN_bn2bin(number, bytes.data());
        return array_buffer_of(global, std::move(bytes));
    }
};

// The job of checkPrime or generatePrime with a callback. The loop is kept alive from the start.
struct PrimeJob {
    ThreadPoolTask task;  // first: the pool's node
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    JSC::Strong<JSC::JSObject> callback;
    PrimeWork prime_work;

    void work() { prime_work.run(); }

    void answer()
    {
        EventLoop* loop = global->virtualMachine()->event_loop;
        loop->unref_concurrently();
        if (global->vm().hasPendingTerminationException())
            return;
        JSValue arguments[2] = { JSC::jsUndefined(), JSC::jsUndefined() };
        if (!prime_work.generate)
            arguments[1] = JSC::jsBoolean(prime_work.answer);
        else if (prime_work.answer)
            arguments[1] = prime_work.prime(global);
        else
            arguments[0] = crypto_error_or_thrown(global, prime_work.error_code, "could not generate prime");
        EncodedJSValue encoded[2] = { bridge::encode(arguments[0]), bridge::encode(arguments[1]) };
        loop->run_callback(bridge::encode(callback.get()), global, bridge::encode(JSC::jsUndefined()), encoded, prime_work.generate && !prime_work.answer ? 1 : 2);
    }
};

void schedule(JSC::JSGlobalObject* global, JSValue callback, std::unique_ptr<PrimeJob> job)
{
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    job->task.callback = &run_gated_pool_job<PrimeJob>;
    job->answer_gate.take(runtime->virtualMachine());
    job->global = runtime;
    job->callback.set(global->vm(), callback.getObject());
    runtime->virtualMachine()->event_loop->ref_concurrently();
    ThreadPool::schedule(&job.release()->task);
}

// primeCheck(candidate, checks, callback): the candidate's bytes and a checked count; with a
// callback the test runs on the pool.
JSC_DEFINE_HOST_FUNCTION(primeCheck, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto job = std::make_unique<PrimeJob>();
    PrimeWork& work = job->prime_work;
    work.number = number_of(bytes_of(frame->argument(0)));
    if (!work.number)
        return throw_crypto_error(global, scope, boring().ERR_get_error(), "BignumPointer");
    work.checks = frame->argument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (frame->argument(2).isCallable()) {
        schedule(global, frame->argument(2), std::move(job));
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    work.run();
    return JSC::JSValue::encode(JSC::jsBoolean(work.answer));
}

// primeGenerate(bits, safe, add, rem, callback): add and rem are byte views or undefined, checked
// against the size by the script. The prime comes as an ArrayBuffer.
JSC_DEFINE_HOST_FUNCTION(primeGenerate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto job = std::make_unique<PrimeJob>();
    PrimeWork& work = job->prime_work;
    work.generate = true;
    work.bits = frame->argument(0).toInt32(global);
    work.safe = frame->argument(1).toBoolean(global);
    RETURN_IF_EXCEPTION(scope, {});
    boring().ERR_clear_error();
    const CipherBoring& b = cipher_boring();
    for (auto [index, slot] : { std::pair<unsigned, BIGNUM**> { 2, &work.add }, { 3, &work.rem } }) {
        if (frame->argument(index).isUndefined())
            continue;
        *slot = number_of(bytes_of(frame->argument(index)));
        if (!*slot)
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_CRYPTO_OPERATION_FAILED, "could not generate prime"_s);
    }
    work.number = b.BN_new();
    if (!work.number)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_CRYPTO_OPERATION_FAILED, "could not generate prime"_s);
    if (frame->argument(4).isCallable()) {
        schedule(global, frame->argument(4), std::move(job));
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    work.run();
    if (!work.answer)
        return throw_crypto_error(global, scope, work.error_code, "could not generate prime");
    return JSC::JSValue::encode(work.prime(global));
}

}  // namespace

void add_prime_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding)
{
    put_function(global, binding, "primeCheck"_s, 3, primeCheck);
    put_function(global, binding, "primeGenerate"_s, 5, primeGenerate);
}

}  // namespace kiv::node_crypto
