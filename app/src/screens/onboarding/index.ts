export { OnboardingGuide, type OnboardingGuideProps } from './OnboardingGuide';
export { NextStepsCard, StartGuideCard, type NextStepsCardProps, type StartGuideCardProps } from './GuideCards';
export { useGuide } from './useGuide';
export { unpricedText } from './unpricedText';
