// What reaches the loudspeaker, for the page tests that drive a browser themselves (puppeteer) and for those
// of the Playwright page. Install recordHeard as an init script before the page's script runs:
//   page.addInitScript(recordHeard) · page.evaluateOnNewDocument(recordHeard) · with { tap: true } as its argument
// to also record the mix's level at the destination on the audio thread.
//
// window.__heard() then gives { state, time, layers, fadeEnd }: the context's state and time; for each started
// buffer source, in start order, its level at the destination (the product of the gains on its way there,
// summed over its ways; 0 when it does not reach it); and the audio time at which the last ramp to silence
// scheduled on a gain that feeds the destination ends (0 without one).
// With the tap, window.__levels holds [from, to, peak] per 16 render quanta (about 46 ms at 44.1 kHz): the
// loudest sample of the mix as it enters the destination, on the audio timeline.
function recordHeard({ tap } = {}) {
  const edges = new Map();
  const owner = new WeakMap();
  const sources = [];
  const ramps = [];
  let context = null;
  window.__levels = [];
  const connect = AudioNode.prototype.connect;
  const disconnect = AudioNode.prototype.disconnect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioNode) {
      if (!edges.has(this)) edges.set(this, new Set());
      edges.get(this).add(target);
      if (target instanceof AudioDestinationNode && this.context instanceof AudioContext) {
        context = this.context;
        if (tap) listen(this);
      }
    }
    for (const node of [this, target]) if (node instanceof GainNode) owner.set(node.gain, node);
    return connect.call(this, target, ...rest);
  };
  AudioNode.prototype.disconnect = function (target, ...rest) {
    if (target instanceof AudioNode) edges.get(this)?.delete(target);
    else edges.delete(this);
    return disconnect.call(this, target, ...rest);
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    if (this.context instanceof AudioContext) sources.push(this);
    return start.apply(this, args);
  };
  const ramp = AudioParam.prototype.linearRampToValueAtTime;
  AudioParam.prototype.linearRampToValueAtTime = function (value, at) {
    ramps.push({ param: this, value, at });
    return ramp.call(this, value, at);
  };
  const level = (node) => {
    if (node instanceof AudioDestinationNode) return 1;
    const own = node instanceof GainNode ? node.gain.value : 1;
    let sum = 0;
    for (const target of edges.get(node) ?? []) sum += level(target);
    return own * sum;
  };
  const feedsDestination = (param) => [...(edges.get(owner.get(param)) ?? [])].some((t) => t instanceof AudioDestinationNode);
  window.__heard = () => ({
    state: context?.state ?? null,
    time: context?.currentTime ?? 0,
    layers: sources.map(level),
    fadeEnd: ramps.filter((r) => r.value === 0 && feedsDestination(r.param)).at(-1)?.at ?? 0,
  });

  // A worklet of its own beside the destination: it runs on the audio thread, untouched by the page's timers.
  function listen(node) {
    const code = `registerProcessor('tap', class extends AudioWorkletProcessor {
      constructor() { super(); this.from = -1; this.peak = 0; this.blocks = 0; }
      process([input]) {
        if (this.from < 0) this.from = currentTime;
        for (const channel of input) for (const x of channel) this.peak = Math.max(this.peak, Math.abs(x));
        if (++this.blocks === 16) {
          this.port.postMessage([this.from, currentTime + 128 / sampleRate, this.peak]);
          this.from = -1; this.peak = 0; this.blocks = 0;
        }
        return true;
      }
    });`;
    node.context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(code)).then(() => {
      const tapNode = new AudioWorkletNode(node.context, 'tap', { numberOfOutputs: 0 });
      tapNode.port.onmessage = (event) => window.__levels.push(event.data);
      connect.call(node, tapNode);
    });
  }
}

module.exports = { recordHeard };
